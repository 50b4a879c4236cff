#include "orvane/core/bodies.hpp"

#include <cmath>

#include "orvane/core/planets.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {

// The expressions below keep the exact order of operations of the published series: the
// positions are compared to many decimals with an independent computation, and a
// reassociated sum drifts in the last bits.

double mean_obliquity_deg(double t) {
  return ((23.439291111 + (-0.013004167 * t)) - 1.6389e-7 * t * t) + 5.036e-7 * t * t * t;
}

Equatorial ecliptic_to_equatorial(double lon_deg, double lat_deg, double obliquity_deg) {
  const double lambda = lon_deg * deg_to_rad;
  const double beta = lat_deg * deg_to_rad;
  const double eps = obliquity_deg * deg_to_rad;
  const double dec =
      std::asin(std::cos(beta) * std::sin(eps) * std::sin(lambda) + std::sin(beta) * std::cos(eps));
  const double ra = std::atan2(std::cos(eps) * std::sin(lambda) - std::tan(beta) * std::sin(eps),
                               std::cos(lambda));
  return Equatorial{normalize_deg(ra * rad_to_deg), dec * rad_to_deg};
}

double sun_ecliptic_longitude(double t) {
  const double m = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * deg_to_rad;
  const double c = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(m) +
                   (0.019993 - 0.000101 * t) * std::sin(2.0 * m) + 0.000289 * std::sin(3.0 * m);
  const double l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
  return normalize_deg(l0 + c);
}

Ecliptic moon_ecliptic(double t) {
  // Fundamental arguments to T^2 only; the L' in degrees is also the base of the longitude.
  const double lp_deg = 218.3164477 + 481267.88123421 * t - 0.0015786 * t * t;
  const double d = (297.8501921 + 445267.1114034 * t - 0.0018819 * t * t) * deg_to_rad;
  const double m = (357.5291092 + 35999.0502909 * t - 0.0001536 * t * t) * deg_to_rad;
  const double mp = (134.9633964 + 477198.8675055 * t + 0.0087414 * t * t) * deg_to_rad;
  const double f = (93.272095 + 483202.0175233 * t - 0.0036539 * t * t) * deg_to_rad;

  double sum_l = 6.288774 * std::sin(mp);
  sum_l += 1.274027 * std::sin(2.0 * d - mp);
  sum_l += 0.658314 * std::sin(2.0 * d);
  sum_l += 0.213618 * std::sin(2.0 * mp);
  sum_l += -0.185116 * std::sin(m);
  sum_l += -0.114332 * std::sin(2.0 * f);
  sum_l += 0.058793 * std::sin(2.0 * d - 2.0 * mp);
  sum_l += 0.057066 * std::sin(2.0 * d - m - mp);
  sum_l += 0.053322 * std::sin(2.0 * d + mp);
  sum_l += 0.045758 * std::sin(2.0 * d - m);

  double sum_b = 5.128122 * std::sin(f);
  sum_b += 0.280602 * std::sin(mp + f);
  sum_b += 0.277693 * std::sin(mp - f);
  sum_b += 0.173237 * std::sin(2.0 * d - f);
  sum_b += 0.055413 * std::sin(2.0 * d - mp + f);
  sum_b += 0.046271 * std::sin(2.0 * d - mp - f);

  return Ecliptic{normalize_deg(lp_deg + sum_l), sum_b};
}

Ecliptic body_ecliptic(Body body, double jd) {
  const double t = julian_centuries(jd);
  switch (body) {
    case Body::sun:
      return Ecliptic{sun_ecliptic_longitude(t), 0.0};
    case Body::moon:
      return moon_ecliptic(t);
    case Body::mercury:
    case Body::venus:
    case Body::mars:
    case Body::jupiter:
    case Body::saturn:
      break;
  }
  return planet_geocentric_ecliptic(body, jd);
}

Equatorial body_equatorial(Body body, double jd) {
  // The planets' J2000 ecliptic coordinates are turned with the obliquity of the date and not
  // precessed: the elements themselves are only good to a fraction of a degree.
  const Ecliptic ecl = body_ecliptic(body, jd);
  return ecliptic_to_equatorial(ecl.lon_deg, ecl.lat_deg, mean_obliquity_deg(julian_centuries(jd)));
}

}  // namespace orvane::core
