#pragma once

// Element sets written back as OMM JSON, the form they are kept in: every keyword the readers
// take, each number in its shortest text that reads back to the same double, so a kept list
// propagates exactly like the one downloaded.

#include <span>
#include <string>

#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

std::string omm_json_text(std::span<const core::TleEntry> entries);

}  // namespace orvane::app
