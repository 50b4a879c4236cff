#pragma once

// The optional "utc" query parameter of the sky endpoints that compute for a chosen instant.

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

// RFC 3339 in UTC: "YYYY-MM-DDTHH:MM:SS", an optional fraction (digits past the nanosecond are
// dropped), then "Z" or "+00:00" ("T" and "Z" in either case; " 00:00" too, which is what a
// "+" left unencoded in a query becomes). Other offsets, leap seconds and impossible dates are
// refused with a reason.
std::expected<UtcInstant, std::string> parse_utc_text(std::string_view text);

// "utc" at most once and within utc_query_max_offset of `now`; absent means `now`. Other keys
// are ignored. Failures are 400s with the reason.
std::expected<UtcInstant, HttpError> read_utc_query(std::string_view raw_query, UtcInstant now);

}  // namespace orvane::app
