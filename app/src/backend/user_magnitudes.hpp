#pragma once

// The user's own standard magnitudes, read at start-up from the config folder.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "catalog/standard_magnitudes.hpp"

namespace orvane::app {

// Far above any real table (a few thousand satellites are some tens of kilobytes).
inline constexpr std::size_t max_user_magnitudes_bytes = std::size_t{4} * 1024 * 1024;

// `config_dir`/user_standard_magnitudes_file_name through the safe file reader (a regular file
// only, never waiting on a FIFO, at most max_user_magnitudes_bytes): nothing when there is no
// folder or no file; a file that cannot be read or is refused is logged ("standard magnitudes
// refused", path and reason) and counts as none.
StandardMagnitudes load_user_standard_magnitudes(
    const std::optional<std::filesystem::path>& config_dir);

}  // namespace orvane::app
