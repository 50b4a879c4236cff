#include "orvane/core/geodesy.hpp"

#include <cmath>
#include <numbers>

#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double a_km = wgs84_equatorial_radius_km;
constexpr double b_km = wgs84_polar_radius_km;
// The second eccentricity squared: (a² - b²) / b².
constexpr double ep2 = wgs84_e2 / wgs84_one_minus_e2;
// Bowring's step gains some ten digits each time; three reach the double's last bit anywhere
// outside the Earth's deep interior, the rest only bound the loop there.
constexpr int max_steps = 6;

}  // namespace

EarthFixed earth_fixed_of(const Geodetic& place) {
  const double phi = place.latitude_deg * deg_to_rad;
  const double lambda = place.longitude_deg * deg_to_rad;
  const double h = place.height_m / 1000.0;
  const double sin_lat = std::sin(phi);
  const double cos_lat = std::cos(phi);
  const double sin_lon = std::sin(lambda);
  const double cos_lon = std::cos(lambda);
  // The radius of curvature across the meridian: from the point to the axis along the normal.
  const double n = a_km / std::sqrt(1.0 - wgs84_e2 * sin_lat * sin_lat);
  return EarthFixed{(n + h) * cos_lat * cos_lon, (n + h) * cos_lat * sin_lon,
                    (n * wgs84_one_minus_e2 + h) * sin_lat};
}

double great_circle_km(double latitude_a_deg, double longitude_a_deg, double latitude_b_deg,
                       double longitude_b_deg) {
  const double phi_a = latitude_a_deg * deg_to_rad;
  const double phi_b = latitude_b_deg * deg_to_rad;
  const double d_lambda = (longitude_b_deg - longitude_a_deg) * deg_to_rad;
  const double across = std::cos(phi_b) * std::sin(d_lambda);
  const double along =
      std::cos(phi_a) * std::sin(phi_b) - std::sin(phi_a) * std::cos(phi_b) * std::cos(d_lambda);
  const double dot =
      std::sin(phi_a) * std::sin(phi_b) + std::cos(phi_a) * std::cos(phi_b) * std::cos(d_lambda);
  return mean_earth_radius_km * std::atan2(std::hypot(across, along), dot);
}

Geodetic geodetic_of(const EarthFixed& position) {
  const double x = position.x_km, y = position.y_km, z = position.z_km;
  const double p = std::hypot(x, y);
  if (p == 0.0) {
    if (z == 0.0) return Geodetic{0.0, 0.0, -a_km * 1000.0};
    return Geodetic{z > 0.0 ? 90.0 : -90.0, 0.0, (std::fabs(z) - b_km) * 1000.0};
  }
  double longitude = std::atan2(y, x) * rad_to_deg;
  if (longitude <= -180.0) longitude += 360.0;

  // Bowring's iteration on the parametric (reduced) latitude u, where the point's foot on the
  // ellipsoid is (a cos u, b sin u) in the meridian plane.
  double u = std::atan2(z * a_km, p * b_km);
  double phi = u;
  for (int step = 0; step < max_steps; ++step) {
    const double su = std::sin(u), cu = std::cos(u);
    const double across = p - wgs84_e2 * a_km * cu * cu * cu;
    const double along = z + ep2 * b_km * su * su * su;
    // Negative only within some 43 km of the axis deep inside the Earth, where the latitude
    // is not unique: the nearer pole's normal passes closest.
    phi = across > 0.0 ? std::atan2(along, across) : std::copysign(std::numbers::pi / 2, along);
    const double next = std::atan2(b_km * std::sin(phi), a_km * std::cos(phi));
    if (next == u) break;
    u = next;
  }
  const double sin_lat = std::sin(phi);
  // The distance along the normal, from terms that stay well conditioned at the poles too.
  const double height_km =
      p * std::cos(phi) + z * sin_lat - a_km * std::sqrt(1.0 - wgs84_e2 * sin_lat * sin_lat);
  return Geodetic{phi * rad_to_deg, longitude, height_km * 1000.0};
}

}  // namespace orvane::core
