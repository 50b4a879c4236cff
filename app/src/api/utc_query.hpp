#pragma once

// The "utc" query parameter of the endpoints that compute the sky for a chosen instant.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {

using core::UtcClock;
using core::UtcInstant;

// The system clock as a UtcClock that outlives every request.
const UtcClock& system_utc_clock();

// Element sets and the page's planner look at most a month either way; further out an answer
// would only look trustworthy.
inline constexpr std::chrono::hours utc_query_max_offset{24 * 30};

// Whether a request without "utc" means the present or is refused.
enum class UtcParam { optional, required };

// "utc" at most once, read by core::read_utc_instant and at most utc_query_max_offset from `now`;
// absent means `now` when optional. Other keys are ignored. Failures are 400s with the reason.
std::expected<UtcInstant, HttpError> read_utc_query(std::string_view raw_query, UtcInstant now,
                                                    UtcParam param);

}  // namespace orvane::app
