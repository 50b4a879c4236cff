#pragma once

// GET /api/v1/sightings/:name — the coming passes of one satellite with what of each can be
// seen: the visible stretch, the brightest magnitude, the track across the sky.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/passes.hpp"
#include "api/query.hpp"
#include "api/search_route.hpp"
#include "api/wire.hpp"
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

// What one satellite's sightings search found: the entry, its standard magnitude, the
// instant searched from and every pass with what of it can be seen.
struct SatelliteSightings {
  const core::TleEntry* entry = nullptr;
  std::optional<double> standard_magnitude;
  double now_jd = 0.0;
  std::vector<core::Sighting> sightings;
};

// The search against the entries of the TLE list, which the caller keeps read-locked: the
// refusal (404 as the pass endpoint, 500 for a clock before 1970), else the sightings from the
// clock's present instant. The JSON answer and the calendar share it.
std::expected<SatelliteSightings, Response> search_sightings(
    std::string_view name, const SightingQuery& query, std::span<const core::TleEntry> entries,
    const core::Observer& observer, const StandardMagnitudes& magnitudes, const UtcClock& clock,
    core::IndexRunner& runner);

// The answer against the entries of the TLE list, which the caller keeps read-locked: 404 as
// the pass endpoint, else the sightings from the clock's present instant.
Response sightings_response(std::string_view name, const SightingQuery& query,
                            std::span<const core::TleEntry> entries, const core::Observer& observer,
                            const StandardMagnitudes& magnitudes, const UtcClock& clock,
                            core::IndexRunner& runner);

// GET /api/v1/sightings/:name, a search route (search_route.hpp).
struct SightingRoute {
  static std::expected<SightingQuery, HttpError> read(std::string_view raw, const SearchInputs&) {
    return read_sighting_query(raw);
  }
  static Response answer(const Request& request, const SightingQuery& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner) {
    return sightings_response(request.param("name"), query, entries, *in.observer, *in.magnitudes,
                              *in.clock, runner);
  }
};

}  // namespace orvane::app
