#pragma once

#include <expected>
#include <string>

#include "orvane/core/observer.hpp"

namespace orvane::core {

inline constexpr double deg_to_rad = 0.017453292519943295;
inline constexpr double rad_to_deg = 57.29577951308232;
inline constexpr double j2000_jd = 2451545.0;
inline constexpr double unix_epoch_jd = 2440587.5;

// Geometric altitude (no refraction) and azimuth from north through east, 0 <= A < 360.
struct AltAz {
  double altitude_deg = 0.0;
  double azimuth_deg = 0.0;
};

// Julian date of a UTC instant given as seconds + nanoseconds since 1970 (no leap seconds).
double julian_date_from_unix(long long seconds, long long nanoseconds);

// The wall clock as a Julian date; fails only for a clock before 1970.
std::expected<double, std::string> julian_date_now();

// x reduced into [0, 360); a tiny negative x may round to exactly 360.0, which is kept.
double normalize_deg(double x);

// Greenwich mean sidereal time, Meeus 12.4, in [0, 360).
double gmst_deg(double jd);

// Geocentric right ascension / declination to the observer's altitude and azimuth. The
// sidereal time is worked out afresh on every call.
AltAz equatorial_to_horizontal(double ra_deg, double dec_deg, const Observer& observer, double jd);

// The part of that conversion that depends only on the observer and the instant. A loop over
// a whole catalogue for one snapshot builds it once and gets, star for star, exactly the
// values equatorial_to_horizontal gives (same operations, same order), a third faster.
struct HorizontalFrame {
  double lst_deg = 0.0;  // local sidereal time, east longitude added
  double sin_lat = 0.0;
  double cos_lat = 0.0;
};

HorizontalFrame horizontal_frame(const Observer& observer, double jd);
AltAz to_horizontal(const HorizontalFrame& frame, double ra_deg, double dec_deg);

}  // namespace orvane::core
