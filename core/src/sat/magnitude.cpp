/*
 * Estimates how bright a satellite looks from its standard magnitude, its range and the angle at
 * the satellite between sun and observer. phase_angle_deg supplies that angle in degrees, and
 * apparent_magnitude turns it into the light of a diffusely reflecting sphere.
 */
#include "orvane/core/sat/magnitude.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "orvane/core/sat/shadow.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {

double phase_angle_deg(const Vec3& r, const Vec3& sun, const Vec3& observer) {
  const Vec3 to_sun{sun.x - r.x, sun.y - r.y, sun.z - r.z};
  const Vec3 to_observer{observer.x - r.x, observer.y - r.y, observer.z - r.z};
  const double dot = to_sun.x * to_observer.x + to_sun.y * to_observer.y + to_sun.z * to_observer.z;
  const double lengths =
      std::sqrt((to_sun.x * to_sun.x + to_sun.y * to_sun.y + to_sun.z * to_sun.z) *
                (to_observer.x * to_observer.x + to_observer.y * to_observer.y +
                 to_observer.z * to_observer.z));
  // Rounding can push the cosine a hair past ±1 for collinear vectors.
  return std::acos(std::clamp(dot / lengths, -1.0, 1.0)) * rad_to_deg;
}

std::optional<double> apparent_magnitude(double standard_magnitude, double range_km,
                                         double phase_angle_deg) {
  const double beta = phase_angle_deg * deg_to_rad;
  // Exactly behind, the term is zero; the degree conversion would leave a rounding crumb.
  const double phase =
      phase_angle_deg >= 180.0 ? 0.0 : std::sin(beta) + (std::numbers::pi - beta) * std::cos(beta);
  // The negated tests also catch NaN, and keep both logarithms below on positive arguments. At
  // 1000 km and 90 degrees phase is 1, both terms vanish and the standard magnitude comes back
  // unchanged.
  if (!(phase > 0.0) || !(range_km > 0.0)) return std::nullopt;
  const double m =
      standard_magnitude + 5.0 * std::log10(range_km / 1000.0) - 2.5 * std::log10(phase);
  if (!std::isfinite(m)) return std::nullopt;
  return m;
}

}  // namespace orvane::core
