/*
 * Turns the Sun's right ascension and declination into a vector one astronomical unit long,
 * rotates it into the Earth-fixed frame, and tests positions against the Earth's shadow cone. The
 * shadow test needs both vectors in kilometres from the Earth's centre and in the same frame,
 * whichever that is. umbra_depth_km in sightings.cpp rebuilds this cone, so the two must change
 * together.
 */
#include "orvane/core/sat/shadow.hpp"

#include <cmath>

#include "orvane/core/bodies.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {

Vec3 sun_position_teme_km(double jd) {
  return sun_position_teme_km(body_equatorial(Body::sun, jd));
}

Vec3 sun_position_teme_km(const Equatorial& sun) {
  const double ra = sun.ra_deg * deg_to_rad;
  const double dec = sun.dec_deg * deg_to_rad;
  const double cos_dec = std::cos(dec);
  return Vec3{astronomical_unit_km * cos_dec * std::cos(ra),
              astronomical_unit_km * cos_dec * std::sin(ra), astronomical_unit_km * std::sin(dec)};
}

Vec3 sun_position_earth_fixed_km(double jd) {
  return sun_position_earth_fixed_km(body_equatorial(Body::sun, jd), jd);
}

// Rotates about the z axis by the sidereal angle at `jd`, so z passes through unchanged.
Vec3 sun_position_earth_fixed_km(const Equatorial& sun, double jd) {
  const Vec3 s = sun_position_teme_km(sun);
  const double theta = gmst_deg(jd) * deg_to_rad;
  const double sin_t = std::sin(theta);
  const double cos_t = std::cos(theta);
  return Vec3{cos_t * s.x + sin_t * s.y, -sin_t * s.x + cos_t * s.y, s.z};
}

bool in_umbra(const Vec3& r, const Vec3& sun) {
  const double sun_distance = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
  // How far behind the Earth's centre, along the line away from the Sun.
  const double behind = -(r.x * sun.x + r.y * sun.y + r.z * sun.z) / sun_distance;
  // Written negated so that a NaN, as from a zero Sun vector, also returns false.
  if (!(behind > 0.0)) return false;
  // The umbra is the cone tangent to both spheres; its apex lies this far behind the Earth.
  const double apex =
      sun_distance * earth_shadow_radius_km / (sun_radius_km - earth_shadow_radius_km);
  if (!(behind < apex)) return false;
  const double sin_half_angle = (sun_radius_km - earth_shadow_radius_km) / sun_distance;
  const double tan_half_angle = sin_half_angle / std::sqrt(1.0 - sin_half_angle * sin_half_angle);
  const double off_axis_sq = r.x * r.x + r.y * r.y + r.z * r.z - behind * behind;
  // Shrinks linearly to zero at the apex; the check above keeps it positive, so comparing squares
  // is valid.
  const double cone_radius = (apex - behind) * tan_half_angle;
  return off_axis_sq < cone_radius * cone_radius;
}

}  // namespace orvane::core
