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

#include "api/query.hpp"
#include "api/search_route.hpp"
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

// GET /api/v1/passes/:name, a search route (search_route.hpp).
struct PassRoute {
  static std::expected<PassQuery, HttpError> read(std::string_view raw, const SearchInputs&) {
    return read_pass_query(raw);
  }
  static Response answer(const Request& request, const PassQuery& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner) {
    return passes_response(request.param("name"), query, entries, *in.observer, *in.clock, runner);
  }
};

}  // namespace orvane::app
