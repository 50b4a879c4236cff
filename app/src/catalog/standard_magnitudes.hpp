#pragma once

// Standard magnitudes of satellites (the brightness at 1000 km, half illuminated), keyed by
// catalogue number: a small JSON file read once at start-up, shared read-only afterwards. A
// satellite not in it has no known magnitude.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::app {

inline constexpr std::string_view standard_magnitudes_relative_path =
    "data/standard_magnitudes.json";

class StandardMagnitudes {
 public:
  StandardMagnitudes() = default;
  explicit StandardMagnitudes(std::unordered_map<std::uint64_t, double> values)
      : values_(std::move(values)) {}
  std::optional<double> find(std::uint64_t catalog_number) const {
    const auto it = values_.find(catalog_number);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  std::size_t size() const { return values_.size(); }

 private:
  std::unordered_map<std::uint64_t, double> values_;
};

// Strict reader: one object whose keys are catalogue numbers (decimal digits only) and whose
// values are finite numbers, each number once. Any fault rejects the whole text, with a
// reason.
std::expected<StandardMagnitudes, std::string> parse_standard_magnitudes(std::string_view text);

// The first candidate that reads wins. Logs "standard magnitudes loaded" (count, path), or
// warns "standard magnitudes not found" (none known then) or, for a file that exists but is
// refused, "standard magnitudes refused" (path, reason) and goes on. Never fails.
StandardMagnitudes load_standard_magnitudes_from(std::span<const std::filesystem::path> candidates);

// The program's entry: the files beside the running executable and in the working directory.
StandardMagnitudes load_standard_magnitudes();

}  // namespace orvane::app
