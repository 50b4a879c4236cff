#pragma once

// The conversions between units that every part of the core needs, each defined once here.
// Degrees at every interface, radians only inside a formula; instants are Julian dates, so
// spans of time are days and turn into seconds or minutes by these factors.

namespace orvane::core {

inline constexpr double deg_to_rad = 0.017453292519943295;  // pi / 180, correctly rounded
inline constexpr double rad_to_deg = 57.29577951308232;     // 180 / pi, correctly rounded

inline constexpr double hours_per_day = 24.0;
inline constexpr double minutes_per_day = 1440.0;
inline constexpr double seconds_per_day = 86400.0;
inline constexpr double nanoseconds_per_day = 86400e9;

}  // namespace orvane::core
