#pragma once

#include <array>

#include "orvane/core/bodies.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/vec3.hpp"

namespace orvane::core {

// Keplerian elements that drift linearly with time (JPL approximate elements, 1800-2050,
// mean ecliptic and equinox of J2000). Rates are per Julian century.
struct OrbitalElements {
  double a0, a_rate;            // semi-major axis, AU
  double e0, e_rate;            // eccentricity
  double i0_deg, i_rate;        // inclination
  double l0_deg, l_rate;        // mean longitude
  double peri0_deg, peri_rate;  // longitude of perihelion
  double node0_deg, node_rate;  // longitude of the ascending node
};

// Indexed by Body ordinal; the Sun and Moon rows are unused placeholders.
extern const std::array<OrbitalElements, body_count> planet_elements;

// The Earth is taken as the Earth-Moon barycentre for every planet.
extern const OrbitalElements earth_moon_barycentre_elements;

// normalize_deg(L - perihelion) moved into (-180, 180].
double mean_anomaly_deg(double mean_longitude_deg, double perihelion_deg);

Vec3 heliocentric_ecliptic_xyz(const OrbitalElements& elements, double t);

struct KeplerSolution {
  double eccentric_anomaly_rad = 0.0;
  int corrections = 0;
};

// Newton iteration on E - e sin E = M; at most 30 corrections, never an error.
KeplerSolution solve_kepler_counted(double mean_anomaly_rad, double e);
double solve_kepler(double mean_anomaly_rad, double e);

// Geocentric ecliptic position of a planet (Body::mercury .. Body::saturn only; body_ecliptic
// takes any body).
Ecliptic planet_geocentric_ecliptic(Body planet, double jd);

// Altitude and azimuth of any of the seven bodies for the observer at jd.
AltAz body_alt_az(Body body, const Observer& observer, double jd);

}  // namespace orvane::core
