#pragma once

// GET /api/v1/night[?utc=2026-12-16T21:04:12Z] — the almanac of the night under way at `utc`
// (default: now) when the Sun is down then, else of the coming one, for the current observer:
// sunset, the ends of the three twilights and their mirror at dawn, moonrise and moonset, the
// Moon's phase, the naked-eye planets, and whether the night is a polar night or the midnight
// sun. "utc" follows the rules of /api/v1/sky/at (utc_query.hpp), but may be left out.

#include <string>

#include "api/compute.hpp"
#include "api/utc_query.hpp"
#include "concurrency/compute_pool.hpp"
#include "http/message.hpp"
#include "orvane/core/night.hpp"
#include "orvane/core/observer.hpp"

namespace orvane::app {

// The 200 body, keys in byte order: every instant as "YYYY-MM-DDTHH:MM:SSZ" to the nearest
// second, or null for an event that does not happen; the fraction to a thousandth, the Sun's
// lowest altitude to a tenth of a degree.
std::string night_json(const core::Night& night, const core::Observer& observer, UtcInstant at);

// The almanac for `at`: 200 with night_json, or 400 with the reason for an instant the
// computation cannot take.
Response night_response(UtcInstant at, const core::Observer& observer);

// The whole request: the query read first (its refusal answered at once), then the almanac
// (some milliseconds: hundreds of positions) as a job of the compute pool, 503 when it is full.
net::awaitable<Response> answer_night(const Request& request, const core::Observer& observer,
                                      const UtcClock& clock, ComputePool& pool);

// GET /api/v1/night on the application state (anything with the `observer` of AppState), with
// the system clock and the shared compute pool.
template <class State>
net::awaitable<Response> get_night(const Request& request, State state) {
  const auto observer = state.observer->load();
  co_return co_await answer_night(request, *observer, system_utc_clock(), ComputePool::shared());
}

}  // namespace orvane::app
