#pragma once

#include "orvane/core/bodies.hpp"
#include "orvane/core/geodesy.hpp"
#include "orvane/core/vec3.hpp"

namespace orvane::core {

inline constexpr double astronomical_unit_km = 149597870.7;
inline constexpr double earth_shadow_radius_km = wgs84_equatorial_radius_km;
inline constexpr double sun_radius_km = 696000.0;

// The Sun of the astronomy core (its right ascension and declination of date) as a position
// one astronomical unit from the Earth's centre, read as a position in the satellites' TEME
// frame: the difference between the two frames is far below what a shadow edge can tell.
Vec3 sun_position_teme_km(double jd);
Vec3 sun_position_teme_km(const Equatorial& sun);

// The same turned into the Earth-fixed frame the satellite positions are given in (by the
// mean sidereal time, as satellite positions are).
Vec3 sun_position_earth_fixed_km(double jd);
Vec3 sun_position_earth_fixed_km(const Equatorial& sun, double jd);

// True inside the Earth's umbra: the cone behind the Earth (a sphere of the equatorial
// radius) from which no part of the Sun's disc can be seen. The penumbra counts as sunlit.
// Both positions from the Earth's centre, in one frame.
bool in_umbra(const Vec3& satellite_km, const Vec3& sun_km);

}  // namespace orvane::core
