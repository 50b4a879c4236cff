#pragma once

// GET /api/v1/sightings/:name — the coming passes of one satellite with what of each can be
// seen: the visible stretch, the brightest magnitude, the track across the sky.
// GET /api/v1/satellites — every entry of the TLE list, by name.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/compute.hpp"
#include "api/passes.hpp"
#include "api/query.hpp"
#include "catalog/standard_magnitudes.hpp"
#include "http/message.hpp"
#include "json/writer.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/sightings.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

struct SightingQuery {
  PassQuery pass;             // "days" and "min_alt", read as the pass endpoint reads them
  double sun_alt_deg = -6.0;  // the sky counts as dark with the Sun at or below this
  bool visible_only = false;
};

// The pass endpoint's keys and answers, plus "sun_alt" (default -6, clamped into [-18, 0]) and
// "visible_only" ("true" or "1" keep only the visible passes, "false" or "0" keep all). Either
// new key given twice, a sun_alt that is not a finite number, or another visible_only is a 400.
std::expected<SightingQuery, HttpError> read_sighting_query(std::string_view raw_query);

// "2008-09-20T12:25:40Z": an element set's epoch cut to the whole second.
std::string format_epoch_utc(const core::ElementSet& elements);

// Days from the element set's epoch to `now_jd`.
double element_age_days(const core::ElementSet& elements, double now_jd);
double element_age_days(core::UtcInstant epoch_utc, double now_jd);

// What names a sighting in a list of many satellites.
struct SightingLabels {
  std::string_view name;
  std::uint64_t norad_id = 0;
  std::optional<std::string_view> magnitude_kind;  // "known", "estimated", or nothing
};

// One sighting object, keys in byte order; with labels, also their members and
// ends_in_shadow.
void write_sighting(json::JsonWriter& w, const core::Sighting& s, const SightingLabels* labels);

// The 200 body of a sightings request; keys in byte order.
std::string sightings_json(const SightingQuery& query, std::string_view observer_name,
                           const core::TleEntry& entry, std::optional<double> standard_magnitude,
                           double now_jd, const std::vector<core::Sighting>& sightings);

// The answer against the entries of the TLE list, which the caller keeps read-locked: 404 as
// the pass endpoint, else the sightings from the clock's present instant.
Response sightings_response(std::string_view name, const SightingQuery& query,
                            std::span<const core::TleEntry> entries, const core::Observer& observer,
                            const StandardMagnitudes& magnitudes, const UtcClock& clock,
                            core::IndexRunner& runner);

// The 200 body of /satellites: an array of {element_age_days, epoch_utc, groups, name, norad_id,
// standard_magnitude}, sorted by name (byte order, which is code-point order in UTF-8), list
// order among equal names.
std::string satellites_json(std::span<const core::TleEntry> entries,
                            const StandardMagnitudes& magnitudes, double now_jd);

Response satellites_response(std::span<const core::TleEntry> entries,
                             const StandardMagnitudes& magnitudes, const UtcClock& clock);

// The whole sightings request against a TLE list, in the shape of answer_passes
// (answer_on_compute).
template <class List>
net::awaitable<Response> answer_sightings(const Request& request, List& list,
                                          const core::Observer& observer,
                                          const StandardMagnitudes& magnitudes,
                                          const UtcClock& clock, ComputePool& pool) {
  auto read = [](std::string_view raw) { return read_sighting_query(raw); };
  auto search = [&](const SightingQuery& query, std::span<const core::TleEntry> entries,
                    core::IndexRunner& runner) {
    return sightings_response(request.param("name"), query, entries, observer, magnitudes, clock,
                              runner);
  };
  Response answer = co_await answer_on_compute(request, list, pool, read, search);
  co_return answer;
}

// GET /api/v1/sightings/:name on the application state (anything with the `observer`, `tles`
// and `magnitudes` of AppState), the system clock and the shared compute pool.
template <class State>
net::awaitable<Response> get_sightings(const Request& request, State state) {
  const auto observer = state.observer->load();
  co_return co_await answer_sightings(request, *state.tles, *observer, *state.magnitudes,
                                      system_utc_clock(), ComputePool::shared());
}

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
