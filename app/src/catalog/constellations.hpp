#pragma once

// The constellation figures: a JSON file read once at start-up (data/constellations.json,
// made by tools/gen_constellations.mjs) and shared read-only afterwards. Without it the map
// simply has no figures.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/constellations.hpp"

namespace orvane::app {

inline constexpr const char* constellations_env = "ORVANE_CONSTELLATIONS";
inline constexpr std::string_view constellations_relative_path = "data/constellations.json";

// {"constellations":[{"id":..,"name":..,"label":[ra,dec],"lines":[[ra,dec,ra,dec,...],...]}]}
// Strict: any fault rejects the whole text, with a reason naming the constellation. Other
// keys are ignored.
std::expected<std::vector<core::Constellation>, std::string> parse_constellations(
    std::string_view text);

// Tries the candidates in order. A missing file is passed over in silence; a file that exists
// but cannot be read is warned about ("constellations rejected", path and reason) and passed
// over. Logs "constellations loaded" (count, path) or warns "constellations not found".
std::vector<core::Constellation> load_constellations_from(
    std::span<const std::filesystem::path> candidates);

// The program's entry: the real environment and executable location.
std::vector<core::Constellation> load_constellations();

}  // namespace orvane::app
