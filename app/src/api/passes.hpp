#pragma once

// GET /api/v1/passes/:name — the coming passes of the satellite the request names (a catalogue
// number, or text its name contains: find_satellite), from now over 1 to 30 days, above a minimum
// peak altitude.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/compute.hpp"
#include "api/query.hpp"
#include "api/utc_query.hpp"
#include "concurrency/compute_pool.hpp"
#include "http/message.hpp"
#include "json/writer.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

// The effective search settings.
struct PassQuery {
  double days = 14.0;              // within [1, 30]
  double min_peak_alt_deg = 10.0;  // 0 or more
};

// "days" (default 14) clamped into [1, 30]; "min_alt" (default 10) raised to 0 when below 0;
// other keys ignored. Either key given twice, a value that is not a finite number, or an
// undecodable query is a 400 with the reason.
std::expected<PassQuery, HttpError> read_pass_query(std::string_view raw_query);
std::expected<PassQuery, HttpError> read_pass_query(const QueryPairs& pairs);

// The eight members of one pass object, in byte order, as the passes body writes them (the
// sightings body writes the same members among its own).
void write_pass_members(json::JsonWriter& w, const core::Pass& pass);

// The 200 body: keys in byte order, durations to the second and peaks to a tenth of a degree
// (halves away from zero), directions as compass points.
std::string passes_json(const PassQuery& query, std::string_view observer_name,
                        std::string_view satellite, const std::vector<core::Pass>& passes);

// The answer to a pass request against the entries of the TLE list, which the caller keeps
// read-locked throughout: 404 {"error":"'NAME' not found"}, or the search from the clock's
// present instant. A clock before 1970 gets a 500 with the reason.
Response passes_response(std::string_view name, const PassQuery& query,
                         std::span<const core::TleEntry> entries, const core::Observer& observer,
                         const UtcClock& clock, core::IndexRunner& runner);

// The whole request against a TLE list (answer_on_compute): the query is read first, then
// the read lock is held from the lookup until the body is built. The search runs as a job of
// the compute pool, whose other threads help with its batches.
template <class List>
net::awaitable<Response> answer_passes(const Request& request, List& list,
                                       const core::Observer& observer, const UtcClock& clock,
                                       ComputePool& pool) {
  auto read = [](std::string_view raw) { return read_pass_query(raw); };
  auto search = [&](const PassQuery& query, std::span<const core::TleEntry> entries,
                    core::IndexRunner& runner) {
    return passes_response(request.param("name"), query, entries, observer, clock, runner);
  };
  Response answer = co_await answer_on_compute(request, list, pool, read, search);
  co_return answer;
}

// GET /api/v1/passes/:name on the application state (anything with the `observer` and `tles`
// of AppState): its TLE list and observer, the system clock, the shared compute pool.
template <class State>
net::awaitable<Response> get_passes(const Request& request, State state) {
  const auto observer = state.observer->load();
  co_return co_await answer_passes(request, *state.tles, *observer, system_utc_clock(),
                                   ComputePool::shared());
}

}  // namespace orvane::app
