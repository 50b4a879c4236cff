#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/core/time.hpp"

namespace orvane::core {

enum class Classification : std::uint8_t { unclassified, classified, secret };

// The values of one two-line element set, in the units of the element lines.
struct ElementSet {
  std::string object_name;                              // trimmed name line
  std::optional<std::string> international_designator;  // "1998-067A"; none when blank
  std::uint64_t catalog_number = 0;                     // NORAD number, Alpha-5 decoded
  Classification classification = Classification::unclassified;
  UtcInstant epoch_utc{};         // to the nanosecond, as written in the line (after rounding)
  double mean_motion_dot = 0.0;   // first derivative, as written
  double mean_motion_ddot = 0.0;  // second derivative, exponent applied
  double bstar = 0.0;             // drag term, inverse earth radii
  std::uint64_t element_set_number = 0;
  double inclination_deg = 0.0;
  double right_ascension_deg = 0.0;  // of the ascending node
  double eccentricity = 0.0;
  double argument_of_perigee_deg = 0.0;
  double mean_anomaly_deg = 0.0;
  double mean_motion_rev_per_day = 0.0;
  std::uint64_t revolution_number = 0;  // at epoch
  std::uint8_t ephemeris_type = 0;

  bool operator==(const ElementSet&) const = default;
};

// Reads the two element lines (line terminators removed, nothing else) under the fixed
// column layout. The answer is the element set or the reason the record is refused.
std::expected<ElementSet, std::string> read_element_set(std::string_view name,
                                                        std::string_view line1,
                                                        std::string_view line2);

}  // namespace orvane::core
