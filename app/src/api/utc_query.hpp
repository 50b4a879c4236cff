#pragma once

// The "utc" query parameter of the endpoints that compute the sky for a chosen instant.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace orvane::app {

using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

// Element sets and the page's planner look at most a month either way; further out an answer
// would only look trustworthy.
inline constexpr std::chrono::hours utc_query_max_offset{24 * 30};

// An RFC 3339 date-time in UTC: "YYYY-MM-DDTHH:MM:SS", an optional fraction (digits beyond
// the nanosecond are dropped), then "Z", "+00:00" or "-00:00" ("T" and "Z" in either case; a
// space where "+" stood, as a query's form decoding leaves it). Other offsets, leap seconds,
// impossible dates and anything around the text are refused with a reason.
std::expected<UtcInstant, std::string> read_utc_instant(std::string_view text);

// "2026-12-16T21:04:12Z": the instant cut to the whole second.
std::string format_utc_z(UtcInstant t);

// Whether a request without "utc" means the present or is refused.
enum class UtcParam { optional, required };

// "utc" at most once, read as above and at most utc_query_max_offset from `now`; absent means
// `now` when optional. Other keys are ignored. Failures are 400s with the reason.
std::expected<UtcInstant, HttpError> read_utc_query(std::string_view raw_query, UtcInstant now,
                                                    UtcParam param);

}  // namespace orvane::app
