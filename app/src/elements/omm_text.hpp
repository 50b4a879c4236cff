#pragma once

// Element sets written back as OMM JSON, the form they are kept in: every keyword the readers
// take, each number in its shortest text that reads back to the same double, so a kept list
// propagates exactly like the one downloaded.

#include <span>
#include <string>

#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

// With `with_groups`, each record also carries "groups": the lists it is in, which OMM has no
// keyword for (readers of OMM pass over a member they do not know).
std::string omm_json_text(std::span<const core::TleEntry> entries, bool with_groups = false);

}  // namespace orvane::app
