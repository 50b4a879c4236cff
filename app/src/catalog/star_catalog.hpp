#pragma once

// The star catalogue: a JSON file read once at start-up, kept contiguous in file order and
// shared read-only afterwards.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/stars.hpp"

namespace orvane::app {

inline constexpr const char* star_catalog_env = "ORVANE_STAR_CATALOG";
inline constexpr std::string_view star_catalog_relative_path = "data/hipparcos_full.json";

// Strict reader of the catalogue text: any fault rejects the whole text, with a reason.
std::expected<std::vector<core::Star>, std::string> parse_star_catalog(std::string_view text);

// Reads and parses one file; a reason when it cannot be opened, read or parsed.
std::expected<std::vector<core::Star>, std::string> read_star_catalog_file(
    const std::filesystem::path& path);

struct LoadedStarCatalog {
  std::vector<core::Star> stars;
  std::optional<std::filesystem::path> path;  // the candidate that succeeded, if any
};

// Tries the candidates in order; the first that parses wins, even an empty array. Logs
// "star catalog loaded" (count, path) or warns "star catalog not found". Never fails.
LoadedStarCatalog load_star_catalog_from(std::span<const std::filesystem::path> candidates);

// The program's entry: the real environment and executable location.
std::vector<core::Star> load_star_catalog();

}  // namespace orvane::app
