#pragma once

// The routes that search the TLE list (passes, sightings of one satellite and of all, sky at
// an instant, transits of one and of all) have one shape: the query read first, its refusal
// answered at once; then the read lock and the search on the compute pool (answer_on_compute).
// A route is a type with two static functions (and, for a search over every satellite,
// `static constexpr ListHold hold = ListHold::copy`):
//
//   read(raw_query, inputs)                          -> expected<Query, HttpError>
//   answer(request, query, entries, inputs, runner)  -> Response
//
// and is served by get_search<Route>(request, state); tests call answer_search<Route> with a
// list, a clock and a pool of their own.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "api/compute.hpp"
#include "api/utc_query.hpp"
#include "catalog/standard_magnitudes.hpp"
#include "concurrency/compute_pool.hpp"
#include "elements/satcat.hpp"
#include "http/message.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/stars.hpp"
#include "settings/settings.hpp"

namespace orvane::app {

// What a search reads besides the list. The caller keeps everything alive until the answer is
// built; the shared parts are taken once per request, so one request sees one observer.
struct SearchInputs {
  std::shared_ptr<const core::Observer> observer;
  const UtcClock* clock = &system_utc_clock();
  ComputePool* pool = &ComputePool::shared();
  std::shared_ptr<const std::vector<core::Star>> stars =
      std::make_shared<const std::vector<core::Star>>();
  std::shared_ptr<const StandardMagnitudes> magnitudes =
      std::make_shared<const StandardMagnitudes>();
  std::shared_ptr<const SatcatTable> catalogue = std::make_shared<const SatcatTable>();
  // The catalogue numbers the user asked for one by one (the satellites they watch).
  std::vector<std::uint64_t> watched;
  // How long before an event a calendar's alarm goes off when the request does not say: the
  // pass alerts' lead.
  int alarm_min = default_alert_minutes_before;
};

// The inputs of the application state (anything with AppState's `observer`, `stars`,
// `magnitudes` and `satcat`, and `settings` when it has them), with the system clock and the
// shared compute pool.
template <class State>
SearchInputs search_inputs(const State& state) {
  SearchInputs in;
  in.observer = state.observer->load();
  if (state.stars) in.stars = state.stars;
  if (state.magnitudes) in.magnitudes = state.magnitudes;
  if (state.satcat) in.catalogue = state.satcat->table();
  // A test's stand-in list has no sources.
  if constexpr (requires { state.tles->sources(); }) {
    if (state.tles) in.watched = state.tles->sources().first.watch;
  }
  if constexpr (requires { state.settings; }) {
    if (state.settings) in.alarm_min = state.settings->current().alerts.minutes_before;
  }
  return in;
}

// One request of `Route` against `list` (its fair async reader-writer `lock` guarding its
// `entries`).
template <class Route, class List>
net::awaitable<Response> answer_search(const Request& request, List& list, SearchInputs in) {
  auto read = [&in](std::string_view raw) { return Route::read(raw, in); };
  auto search = [&](const auto& query, std::span<const core::TleEntry> entries,
                    core::IndexRunner& runner) {
    return Route::answer(request, query, entries, in, runner);
  };
  constexpr ListHold hold = [] {
    if constexpr (requires { Route::hold; }) return Route::hold;
    return ListHold::whole_search;
  }();
  Response answer = co_await answer_on_compute(request, list, *in.pool, read, search, hold);
  co_return answer;
}

// GET of `Route` on the application state: its TLE list and search_inputs.
template <class Route, class State>
net::awaitable<Response> get_search(const Request& request, State state) {
  Response answer = co_await answer_search<Route>(request, *state.tles, search_inputs(state));
  co_return answer;
}

}  // namespace orvane::app
