#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "orvane/core/observer.hpp"

namespace orvane::core {

inline constexpr double j2000_jd = 2451545.0;
inline constexpr double unix_epoch_jd = 2440587.5;

// Geometric altitude (no refraction) and azimuth from north through east, 0 <= A < 360.
struct AltAz {
  double altitude_deg = 0.0;
  double azimuth_deg = 0.0;
};

// ---- Instants ----

// A UTC instant to the nanosecond (no leap seconds): 1677 to 2262.
using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

// Where the present instant comes from: the wall clock (utc_now) in the program, a fixed or
// stepping reading in tests and benchmarks.
using UtcClock = std::function<UtcInstant()>;

// The wall clock. With julian_date_now, the only clock reading in core.
UtcInstant utc_now();

// Julian date of a UTC instant given as seconds + nanoseconds since 1970 (no leap seconds).
double julian_date_from_unix(long long seconds, long long nanoseconds);

// The Julian date of an instant; fails only for an instant before 1970.
std::expected<double, std::string> julian_date_of(UtcInstant t);

// The wall clock as a Julian date; fails only for a clock before 1970.
std::expected<double, std::string> julian_date_now();

// ---- Instants as text ----

// "2026-12-16T21:04:12Z": the instant cut to the whole second.
std::string format_utc_z(UtcInstant t);

// The same 20 characters written into `out`, for lists that write thousands of them.
inline constexpr std::size_t utc_z_size = 20;
void write_utc_z(UtcInstant t, char* out);

// RFC 3339 in UTC with "+00:00": no fraction when the nanoseconds are 0, else 3, 6 or 9
// digits, the fewest that show the reading exactly.
std::string format_timestamp_utc(UtcInstant t);

// "2025-03-01T04:05:06Z": the UTC calendar instant of a Julian date (proleptic Gregorian,
// no leap seconds), cut to the whole second below, never rounded up. The year has at least
// four digits and a minus sign before it when negative. A date that is not finite, or so far
// out that its seconds do not fit 64 bits, gives "invalid".
std::string format_utc_seconds(double jd);

// "2026-12-28T13:42:21.37Z": the same to the nearest hundredth of a second (an event's instant
// found to that precision), for four-digit years from 1970; "invalid" otherwise.
std::string format_utc_hundredths(double jd);

// An RFC 3339 date-time in UTC: "YYYY-MM-DDTHH:MM:SS", an optional fraction (digits beyond
// the nanosecond are dropped), then "Z", "+00:00" or "-00:00" ("T" and "Z" in either case; a
// space where "+" stood, as a query's form decoding leaves it). Other offsets, leap seconds,
// impossible dates and anything around the text are refused with a reason.
std::expected<UtcInstant, std::string> read_utc_instant(std::string_view text);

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
