#pragma once

#include <filesystem>
#include <optional>

namespace orvane::app {

// The running executable's own path, when the system says.
std::optional<std::filesystem::path> executable_path();

// The directory holding the running executable; the page files and the catalog sit beside it.
std::optional<std::filesystem::path> executable_dir();

}  // namespace orvane::app
