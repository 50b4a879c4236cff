#pragma once

// GET /api/v1/sky/at?utc=2026-12-16T21:04:12Z — the sky document of GET /api/v1/sky, computed
// afresh for another instant (within a month of now) with the current observer, stars and
// element sets. The live snapshot cell is never read or written: a planner looking at
// tomorrow's pass must not disturb what every stream client sees.

#include <chrono>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/stars.hpp"
#include "sky/snapshot.hpp"

namespace orvane::app {

using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

// How far from the present an instant may be asked for: element sets are no good beyond it.
inline constexpr std::chrono::hours sky_at_max_offset{24 * 30};

// An RFC 3339 date-time in UTC: "YYYY-MM-DDTHH:MM:SS", an optional fraction (digits beyond
// the nanosecond are dropped), then "Z" or "+00:00" ("T" and "Z" in either case; a space where
// "+" stood, as a query's form decoding leaves it). Other offsets, leap seconds, impossible
// dates and anything around the text are refused with a reason.
std::expected<UtcInstant, std::string> read_utc_instant(std::string_view text);

// "2026-12-16T21:04:12Z": the instant cut to the whole second.
std::string format_utc_z(UtcInstant t);

// The query of a sky-at request: "utc" exactly once, read as above and at most
// sky_at_max_offset from `now`; other keys ignored. Failures are 400s with the reason.
std::expected<UtcInstant, HttpError> read_sky_at_query(std::string_view raw_query, UtcInstant now);

// The system clock as a UtcClock that outlives every request.
const UtcClock& system_utc_clock();

// The sorted document for `at`, its timestamp_utc being `at` itself.
Response sky_at_response(UtcInstant at, const core::Observer& observer,
                         std::span<const core::Star> stars,
                         std::span<const core::TleEntry> entries);

// The whole request against a TLE list (`lock`, a fair async reader-writer lock, guarding
// `entries`): the query is read first, then the read lock is held while the snapshot is
// built, as the publisher does. Runs inline on the calling worker thread.
template <class List>
net::awaitable<Response> answer_sky_at(const Request& request, List& list,
                                       const core::Observer& observer,
                                       std::span<const core::Star> stars, const UtcClock& clock) {
  const auto at = read_sky_at_query(request.query, clock());
  if (!at) co_return error_response(at.error());
  [[maybe_unused]] const auto read_lock = co_await list.lock.async_lock_shared();
  co_return sky_at_response(*at, observer, stars, list.entries);
}

// GET /api/v1/sky/at on the application state (anything with the `observer`, `stars` and
// `tles` of AppState), with the system clock.
template <class State>
net::awaitable<Response> get_sky_at(const Request& request, State state) {
  const auto observer = state.observer->load();
  std::span<const core::Star> stars;
  if (state.stars) stars = *state.stars;
  co_return co_await answer_sky_at(request, *state.tles, *observer, stars, system_utc_clock());
}

}  // namespace orvane::app
