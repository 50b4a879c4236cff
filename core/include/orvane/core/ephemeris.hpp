#pragma once

// The Sun and the Moon to the arcsecond, for events that need it (transits). The sky map and
// the snapshot keep their low-precision series (bodies.hpp): these positions are not for
// them. Built on ERFA (the IAU SOFA routines): the Earth from epv00, the Moon from moon98,
// precession-nutation IAU 2006/2000A, with Terrestrial Time from UTC by the leap-second table.

#include <expected>
#include <optional>
#include <string_view>

#include "orvane/core/bodies.hpp"
#include "orvane/core/sat/shadow.hpp"

namespace orvane::core {

inline constexpr double moon_radius_km = 1737.4;

// The reason a UTC Julian date has no Terrestrial Time: outside the leap-second table's
// reach (before 1960, or not a finite date).
struct EphemerisError {
  std::string_view message;
};

// TT − UTC in seconds: the leap-second count (TAI − UTC) plus 32.184 s. Dates past the end
// of the table's validity keep its last value.
std::expected<double, EphemerisError> tt_minus_utc_s(double jd_utc);

// A rotation of vectors, row by row.
struct Rotation {
  double m[3][3];
  Vec3 operator()(const Vec3& v) const {
    return Vec3{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
};

// From the celestial reference system (GCRS) to the satellites' TEME frame of a TT Julian
// date: precession-nutation to the true equator and equinox of date, then the equation of the
// equinoxes back to the mean equinox along the true equator.
Rotation gcrs_to_teme(double jd_tt);

// Geocentric apparent positions in the GCRS, km, at a TT Julian date. The Sun is displaced by
// light time and the annual aberration; the Moon by light time alone, since for a body that
// travels with the Earth the annual aberration and the Earth's own motion during the light
// time cancel.
Vec3 apparent_sun_gcrs_km(double jd_tt);
// The Sun's apparent position with the rate at which it changes (km per day): over the
// minutes of a pass the Sun moves on a straight line to a milliarcsecond.
struct PositionRate {
  Vec3 position_km;
  Vec3 rate_km_per_day;
};
PositionRate apparent_sun_gcrs(double jd_tt);
Vec3 apparent_moon_gcrs_km(double jd_tt);
Vec3 apparent_gcrs_km(Body body, double jd_tt);  // sun or moon

// A planet's (Mercury to Saturn) geocentric apparent position in the GCRS, km, at a TT Julian
// date: the heliocentric orbit of ERFA's plan94 (a few arcseconds for the inner planets, about
// a minute of arc for Jupiter and Saturn), the light time iterated and the annual aberration
// applied. Nothing for another body, or for a date plan94 refuses (outside 1000-3000).
std::optional<Vec3> apparent_planet_gcrs_km(Body planet, double jd_tt);

// The same in TEME for a UTC Julian date, where the satellite positions are given.
std::expected<Vec3, EphemerisError> apparent_teme_km(Body body, double jd_utc);

// A TEME position turned into the Earth-fixed frame by the mean sidereal time, exactly as the
// satellite positions are turned, so the two can be compared.
Vec3 teme_to_earth_fixed(const Vec3& teme_km, double jd_utc);

// apparent_teme_km turned into the Earth-fixed frame.
std::expected<Vec3, EphemerisError> apparent_earth_fixed_km(Body body, double jd_utc);

// The body's radius, km (sun or moon).
double body_radius_km(Body body);

}  // namespace orvane::core
