#pragma once

// GET /api/v1/satellites — every entry of the TLE list, by name.

#include <boost/asio/awaitable.hpp>
#include <span>
#include <string>

#include "api/utc_query.hpp"
#include "catalog/standard_magnitudes.hpp"
#include "http/message.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

// The 200 body: an array of {element_age_days, epoch_utc, groups, name, norad_id,
// standard_magnitude}, sorted by name (byte order, which is code-point order in UTF-8), list
// order among equal names.
std::string satellites_json(std::span<const core::TleEntry> entries,
                            const StandardMagnitudes& magnitudes, double now_jd);

Response satellites_response(std::span<const core::TleEntry> entries,
                             const StandardMagnitudes& magnitudes, const UtcClock& clock);

// The satellites list under the TLE list's read lock.
template <class List>
net::awaitable<Response> answer_satellites(List& list, const StandardMagnitudes& magnitudes,
                                           const UtcClock& clock) {
  [[maybe_unused]] const auto read_lock = co_await list.lock.async_lock_shared();
  co_return satellites_response(list.entries, magnitudes, clock);
}

// GET /api/v1/satellites on the application state (its `tles` and `magnitudes`).
template <class State>
net::awaitable<Response> get_satellites(const Request&, State state) {
  co_return co_await answer_satellites(*state.tles, *state.magnitudes, system_utc_clock());
}

}  // namespace orvane::app
