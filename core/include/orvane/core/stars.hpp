#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::core {

// One catalogue star: Hipparcos number, optional proper name, J2000 coordinates, magnitude.
struct Star {
  std::int32_t hip = 0;
  std::optional<std::string> name;
  double ra_deg = 0.0;
  double dec_deg = 0.0;
  double mag = 0.0;
};

}  // namespace orvane::core
