#pragma once

// The WGS-84 ellipsoid, and positions on or above it: geodetic latitude, longitude and height
// to the Earth-fixed frame the satellites and bodies are turned into (x towards latitude 0,
// longitude 0; z towards the north pole) and back.

namespace orvane::core {

inline constexpr double wgs84_equatorial_radius_km = 6378.137;
inline constexpr double wgs84_flattening = 1.0 / 298.257223563;
inline constexpr double wgs84_polar_radius_km =
    wgs84_equatorial_radius_km * (1.0 - wgs84_flattening);
// The first eccentricity squared, and one less it: the ratio of the radii, squared.
inline constexpr double wgs84_e2 = wgs84_flattening * (2.0 - wgs84_flattening);
inline constexpr double wgs84_one_minus_e2 = 1.0 - wgs84_e2;

// A position in the Earth-fixed frame, kilometres from the Earth's centre.
struct EarthFixed {
  double x_km, y_km, z_km;
};

// A place given by its geodetic latitude (north positive, the angle of the ellipsoid's normal
// through it), east longitude and height above the ellipsoid along that normal.
struct Geodetic {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double height_m = 0.0;
};

EarthFixed earth_fixed_of(const Geodetic& place);

// The Earth's mean radius (IUGG, (2a + b) / 3): the sphere that distances along the ground are
// measured on where a few tenths of a percent do not matter.
inline constexpr double mean_earth_radius_km = 6371.0088;

// The distance between two places along the ground, on the sphere of the mean radius (the
// atan2 form of the central angle, well conditioned from neighbours to antipodes). Degrees
// in, kilometres out.
double great_circle_km(double latitude_a_deg, double longitude_a_deg, double latitude_b_deg,
                       double longitude_b_deg);

// The inverse of earth_fixed_of, to well under a nanodegree and a tenth of a millimetre for
// any point from the ground to far beyond the geostationary orbit. Latitude in [-90, 90],
// longitude in (-180, 180] (0 on the polar axis, where any would do); the Earth's centre
// itself is latitude 0, longitude 0, minus the equatorial radius high. Finite in, finite out.
Geodetic geodetic_of(const EarthFixed& position);

}  // namespace orvane::core
