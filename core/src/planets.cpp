/*
 * Finds where a planet stands from mean orbital elements that drift linearly with time. Each orbit
 * is evaluated on its own around the Sun: the elements are moved to the date, Kepler's equation
 * gives the place along the ellipse, and rotations carry it into the ecliptic frame. Subtracting
 * the Earth-Moon barycentre's place from the planet's turns two heliocentric vectors into one
 * geocentric direction, so both must use the same time.
 */
#include "orvane/core/planets.hpp"

#include <cmath>

#include "orvane/core/units.hpp"

namespace orvane::core {

// JPL "Keplerian Elements for Approximate Positions of the Major Planets", Table 1.
const std::array<OrbitalElements, body_count> planet_elements{{
    {},  // Sun: computed from its own series
    {},  // Moon: computed from its own series
    {0.38709927, 0.00000037, 0.20563593, 0.00001906, 7.00497902, -0.00594749, 252.25032350,
     149472.67411175, 77.45779628, 0.16047689, 48.33076593, -0.12534081},
    {0.72333566, 0.00000390, 0.00677672, -0.00004107, 3.39467605, -0.00078890, 181.97909950,
     58517.81538729, 131.60246718, 0.00268329, 76.67984255, -0.27769418},
    {1.52371034, 0.00001847, 0.09339410, 0.00007882, 1.84969142, -0.00813131, -4.55343205,
     19140.30268499, -23.94362959, 0.44441088, 49.55953891, -0.29257343},
    {5.20288700, -0.00011607, 0.04838624, -0.00013253, 1.30439695, -0.00183714, 34.39644051,
     3034.74612775, 14.72847983, 0.21252668, 100.47390909, 0.20469106},
    {9.53667594, -0.00125060, 0.05386179, -0.00050991, 2.48599187, 0.00193609, 49.95424423,
     1222.49362201, 92.59887831, -0.41897216, 113.66242448, -0.28867794},
}};

const OrbitalElements earth_moon_barycentre_elements{
    1.00000261,   0.00000562,     0.01671123,   -0.00004392, -0.00001531, -0.01294668,
    100.46457166, 35999.37244981, 102.93768193, 0.32327364,  0.0,         0.0};

// Newton's method on E - e sin E = m, starting from m + e sin m. With e = 0.2 and m = 1.5708 the
// start is 1.7708, and the first step takes off 0.0038, giving 1.7670. It needs e below 1, which
// keeps the divisor at 1 - e or more. The count includes the final tiny step, so it is at least 1.
KeplerSolution solve_kepler_counted(double mean_anomaly_rad, double e) {
  const double m = mean_anomaly_rad;
  double ecc_anomaly = m + e * std::sin(m);
  int corrections = 0;
  while (corrections < 30) {
    const double delta =
        (ecc_anomaly - e * std::sin(ecc_anomaly) - m) / (1.0 - e * std::cos(ecc_anomaly));
    ecc_anomaly -= delta;
    ++corrections;
    // A NaN step never passes this test, so a NaN input simply runs all 30 rounds.
    if (std::fabs(delta) < 1e-10) break;
  }
  return KeplerSolution{ecc_anomaly, corrections};
}

double solve_kepler(double mean_anomaly_rad, double e) {
  return solve_kepler_counted(mean_anomaly_rad, e).eccentric_anomaly_rad;
}

// Folded into (-180, 180]: the barycentre's 100.46 - 102.94 becomes 357.53, then -2.47.
double mean_anomaly_deg(double mean_longitude_deg, double perihelion_deg) {
  const double m = normalize_deg(mean_longitude_deg - perihelion_deg);
  return m > 180.0 ? m - 360.0 : m;
}

Vec3 heliocentric_ecliptic_xyz(const OrbitalElements& el, double t) {
  const double e = el.e0 + el.e_rate * t;
  const double l = el.l0_deg + el.l_rate * t;
  const double peri = el.peri0_deg + el.peri_rate * t;

  const double ecc_anomaly = solve_kepler(mean_anomaly_deg(l, peri) * deg_to_rad, e);

  const double node_deg = el.node0_deg + el.node_rate * t;
  // The perihelion longitude is measured through the node, so the node comes off to leave the
  // angle within the orbit's plane.
  const double omega = (peri - node_deg) * deg_to_rad;
  const double node = node_deg * deg_to_rad;
  const double incl = (el.i0_deg + el.i_rate * t) * deg_to_rad;
  const double a = el.a0 + el.a_rate * t;

  // Orbit-plane coordinates with the Sun at the focus and x towards perihelion: at E = 0, xp is
  // a(1 - e), about 0.3075 for Mercury.
  const double xp = a * (std::cos(ecc_anomaly) - e);
  const double yp = a * std::sqrt(1.0 - e * e) * std::sin(ecc_anomaly);

  const double cw = std::cos(omega);
  const double sw = std::sin(omega);
  const double cn = std::cos(node);
  const double sn = std::sin(node);
  const double ci = std::cos(incl);
  const double si = std::sin(incl);
  return Vec3{
      xp * (cw * cn - sw * sn * ci) + yp * (-sw * cn - cw * sn * ci),
      xp * (cw * sn + sw * cn * ci) + yp * (-sw * sn + cw * cn * ci),
      xp * (sw * si) + yp * (cw * si),
  };
}

// The enumerator's value is the row in planet_elements, so the two orders must agree. The result
// is geometric, with no light time or aberration applied.
Ecliptic planet_geocentric_ecliptic(Body planet, double jd) {
  const double t = julian_centuries(jd);
  const Vec3 p = heliocentric_ecliptic_xyz(planet_elements[static_cast<std::size_t>(planet)], t);
  const Vec3 g = heliocentric_ecliptic_xyz(earth_moon_barycentre_elements, t);
  const Vec3 d{p.x - g.x, p.y - g.y, p.z - g.z};
  const double lon = normalize_deg(std::atan2(d.y, d.x) * rad_to_deg);
  const double lat = std::asin(d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)) * rad_to_deg;
  return Ecliptic{lon, lat};
}

AltAz body_alt_az(Body body, const Observer& observer, double jd) {
  const Equatorial eq = body_equatorial(body, jd);
  return equatorial_to_horizontal(eq.ra_deg, eq.dec_deg, observer, jd);
}

}  // namespace orvane::core
