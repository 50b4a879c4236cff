#pragma once

#include <filesystem>
#include <optional>

namespace orvane::app {

// The directory holding the running executable; the page files and the catalogue sit beside it.
std::optional<std::filesystem::path> executable_dir();

}  // namespace orvane::app
