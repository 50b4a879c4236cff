#pragma once

// GET /api/v1/sky/at?utc=2026-12-16T21:04:12Z — the sky document of GET /api/v1/sky, computed
// afresh for another instant (within a month of now) with the current observer, stars and
// element sets. The live snapshot cell is never read or written: a planner looking at
// tomorrow's pass must not disturb what every stream client sees.

#include <span>
#include <vector>

#include "api/compute.hpp"
#include "api/utc_query.hpp"
#include "concurrency/compute_pool.hpp"
#include "http/message.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/stars.hpp"
#include "sky/snapshot.hpp"

namespace orvane::app {

// The sorted document for `at`, its timestamp_utc being `at` itself.
Response sky_at_response(UtcInstant at, const core::Observer& observer,
                         std::span<const core::Star> stars,
                         std::span<const core::TleEntry> entries);

// The whole request against a TLE list (answer_on_compute): the query is read first, then
// the read lock is held while the snapshot is built, as the publisher does. Building it
// (every star and satellite, some milliseconds) is a job of the compute pool.
template <class List>
net::awaitable<Response> answer_sky_at(const Request& request, List& list,
                                       const core::Observer& observer,
                                       std::span<const core::Star> stars, const UtcClock& clock,
                                       ComputePool& pool) {
  auto read = [&clock](std::string_view raw) {
    return read_utc_query(raw, clock(), UtcParam::required);
  };
  auto build = [&](UtcInstant at, std::span<const core::TleEntry> entries, core::IndexRunner&) {
    return sky_at_response(at, observer, stars, entries);
  };
  Response answer = co_await answer_on_compute(request, list, pool, read, build);
  co_return answer;
}

// GET /api/v1/sky/at on the application state (anything with the `observer`, `stars` and
// `tles` of AppState), with the system clock and the shared compute pool.
template <class State>
net::awaitable<Response> get_sky_at(const Request& request, State state) {
  const auto observer = state.observer->load();
  std::span<const core::Star> stars;
  if (state.stars) stars = *state.stars;
  co_return co_await answer_sky_at(request, *state.tles, *observer, stars, system_utc_clock(),
                                   ComputePool::shared());
}

}  // namespace orvane::app
