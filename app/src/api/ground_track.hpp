#pragma once

// GET /api/v1/ground_track/:name — where on the Earth one satellite (a catalogue number or
// text its name contains, as the passes find it) is now, and the sub-satellite points before
// and after, for the world map.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/search_route.hpp"
#include "api/utc_query.hpp"
#include "http/message.hpp"
#include "orvane/core/sat/ground.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

inline constexpr double max_track_span_min = 1440.0;
inline constexpr double min_track_step_s = 5.0;
inline constexpr double max_track_step_s = 300.0;

struct GroundTrackQuery {
  std::optional<double> minutes_before;  // none: one orbital period
  std::optional<double> minutes_after;   // none: two orbital periods
  double step_s = 30.0;
  UtcInstant at;
};

// "minutes_before" and "minutes_after" clamped into [0, 1440] minutes, "step_s" (default 30)
// rounded to a whole second and clamped into [5, 300], "utc" as the sky at an instant reads it
// (default `now`), all read as the pass endpoint reads its numbers. A key given twice or not
// of its form is a 400 with the reason; other keys are ignored.
std::expected<GroundTrackQuery, HttpError> read_ground_track_query(std::string_view raw_query,
                                                                   UtcInstant now);

// The spans a query asks for, the defaults worked out from the orbit's period: one period
// before, two after, each rounded to a whole minute and cut to 1440.
struct TrackSpans {
  double before_min, after_min;
};
TrackSpans track_spans(const GroundTrackQuery& query, double period_min);

// The 200 body, keys in byte order: degrees to 1e-6 (a tenth of a metre on the ground),
// kilometres to the metre, the speed to 1e-4 km/s, the period to 1e-3 min; each point's "utc"
// the asked instant plus its whole steps, written as the sky's timestamps are.
std::string ground_track_json(const core::TleEntry& entry, const GroundTrackQuery& query,
                              double period_min, const core::GroundTrack& track);

// The answer against the entries of the TLE list (read-locked by the caller): 400 or 404 as
// the passes answer; 422 {"error": reason} when the orbit model refuses the satellite or
// cannot reach the instant.
Response ground_track_response(std::string_view name, const GroundTrackQuery& query,
                               std::span<const core::TleEntry> entries);

struct GroundTrackRoute {
  static std::expected<GroundTrackQuery, HttpError> read(std::string_view raw,
                                                         const SearchInputs& in) {
    return read_ground_track_query(raw, (*in.clock)());
  }
  static Response answer(const Request& request, const GroundTrackQuery& query,
                         std::span<const core::TleEntry> entries, const SearchInputs&,
                         core::IndexRunner&) {
    return ground_track_response(request.param("name"), query, entries);
  }
};

}  // namespace orvane::app
