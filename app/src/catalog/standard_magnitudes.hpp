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
  // These values, with `under`'s for the numbers these do not know.
  StandardMagnitudes over(const StandardMagnitudes& under) const {
    auto values = under.values_;
    for (const auto& [number, m] : values_) values[number] = m;
    return StandardMagnitudes(std::move(values));
  }

 private:
  std::unordered_map<std::uint64_t, double> values_;
};

// What the user keeps in the config folder, in the same form: it wins over the shipped table.
inline constexpr std::string_view user_standard_magnitudes_file_name = "standard_magnitudes.json";

// Where a satellite's standard magnitude came from.
enum class MagnitudeKind {
  known,      // the user's file or the shipped table
  estimated,  // the radar cross-section (a rough figure, some 1.5 magnitudes either way)
};
std::string_view to_string(MagnitudeKind kind);  // "known", "estimated"

struct MagnitudeChoice {
  double standard_magnitude = 0.0;
  MagnitudeKind kind = MagnitudeKind::known;
};

// The standard magnitude of a diffusely reflecting body of this radar cross-section (m^2):
// 7.93 - 2.5 log10(rcs). Nothing for a size that is not a positive finite number.
std::optional<double> standard_magnitude_from_rcs(double rcs_m2);

// The known value when there is one, else the estimate from the radar cross-section, else
// nothing.
std::optional<MagnitudeChoice> choose_magnitude(std::optional<double> known,
                                                std::optional<double> rcs_m2);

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

// The text of the user's own file at `path` (read by the caller, who owns the safe file
// reader): parsed and logged as "user standard magnitudes loaded" (count, path); a text that is
// refused is logged ("standard magnitudes refused", path and reason) and counts as none.
StandardMagnitudes user_standard_magnitudes_from_text(std::string_view text,
                                                      const std::filesystem::path& path);

}  // namespace orvane::app
