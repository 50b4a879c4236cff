/*
 * Answers where the constellation figures stand and where the Sun stands at one instant, as small
 * JSON documents. Each handler first reads the instant from the query and returns the reader's
 * error if that fails, then loads the current observer and turns the instant into a Julian date
 * for the core functions. The clock is passed in, so the present moment is whatever the caller's
 * clock says.
 */
#include "api/sky_figures.hpp"

#include "json/writer.hpp"
#include "orvane/core/bodies.hpp"
#include "orvane/core/planets.hpp"
#include "orvane/core/sky.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

double julian_date_of(UtcInstant t) {
  // floor rounds towards the past, so the remainder is never negative, even before 1970: an
  // instant 1.25 s before the epoch becomes -2 s and a remainder of 0.75 s.
  const auto s = std::chrono::floor<std::chrono::seconds>(t);
  return core::julian_date_from_unix(s.time_since_epoch().count(), (t - s).count());
}

}  // namespace

std::string constellations_json(const std::vector<core::Constellation>& constellations,
                                const core::Observer& observer, UtcInstant at) {
  const core::ConstellationSky sky =
      core::constellations_in_sky(constellations, observer, julian_date_of(at));
  std::string out;
  out.reserve(96 + sky.segments.size() * 80 + sky.names.size() * 80);
  json::JsonWriter w(out);
  w.begin_object().key("lines").begin_array();
  for (const core::HorizonSegment& s : sky.segments) {
    w.begin_array()
        .value(s.from.altitude_deg)
        .value(s.from.azimuth_deg)
        .value(s.to.altitude_deg)
        .value(s.to.azimuth_deg)
        .end_array();
  }
  w.end_array().key("names").begin_array();
  for (const core::ConstellationName& n : sky.names) {
    w.begin_object()
        .member("altitude_deg", n.position.altitude_deg)
        .member("azimuth_deg", n.position.azimuth_deg)
        .member("name", n.name)
        .end_object();
  }
  w.end_array().member("timestamp_utc", core::format_timestamp_utc(at)).end_object();
  return out;
}

Response get_constellations(const Request& request, const ObserverCell& observer,
                            const std::vector<core::Constellation>& constellations,
                            const UtcClock& clock) {
  const auto at = read_utc_query(request.query, clock(), UtcParam::optional);
  if (!at) return error_response(at.error());
  // The observer is loaded once and the pointer lives until the statement ends, so lines and names
  // come from the same place.
  return json_response(constellations_json(constellations, *observer.load(), *at));
}

Response get_sun(const Request& request, const ObserverCell& observer, const UtcClock& clock) {
  const auto at = read_utc_query(request.query, clock(), UtcParam::optional);
  if (!at) return error_response(at.error());
  // No altitude test follows: a Sun below the horizon is answered too, with a negative altitude.
  const core::AltAz sun = core::body_alt_az(core::Body::sun, *observer.load(), julian_date_of(*at));
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("altitude_deg", sun.altitude_deg)
      .member("azimuth_deg", sun.azimuth_deg)
      .member("timestamp_utc", core::format_timestamp_utc(*at))
      .end_object();
  return json_response(std::move(out));
}

}  // namespace orvane::app
