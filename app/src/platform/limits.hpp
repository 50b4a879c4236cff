#pragma once

#include <expected>
#include <string>

namespace orvane::app {

// Raises the soft limit on open descriptors to the hard limit, so that the connection cap
// (512) and not the usual soft limit of 1024 is what a flood of sockets meets first. Called by
// the programs' entries, not by the backend: the limit belongs to the whole process, and an
// embedding program (or a test that lowers it on purpose) decides it for itself. The new soft
// limit, or why it stays.
std::expected<unsigned long, std::string> raise_descriptor_limit();

}  // namespace orvane::app
