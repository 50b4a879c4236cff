/*
 * Answers a ground-track request in two stages. read_ground_track_query turns the raw query into
 * settings held in range; ground_track_response then finds the satellite, converts the instant,
 * works out the spans from the orbit's period and runs the model. Each step can end the request
 * with its own error answer, so ground_track_json sees only a finished track. The step length set
 * while reading is used twice, by the model and again for the timestamps, and both uses must
 * agree.
 */
#include "api/ground_track.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "api/answers.hpp"
#include "api/query.hpp"
#include "api/wire.hpp"
#include "json/writer.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

constexpr double micro_degree = 1e6;  // a scale of round_to
constexpr double metre = 1e3;

// The minutes to cover on one side of the instant. An infinite or NaN period also fails the test
// when doubled, so both sides then fall back to the longest span.
double span_of(std::optional<double> asked, double fallback_min) {
  // An orbit that never closes (no mean motion) has no period to default to.
  if (!std::isfinite(fallback_min) || fallback_min < 0.0) fallback_min = max_track_span_min;
  // A period of 92.7 gives 93 minutes before and, from 185.4, 185 after. One of 1436 gives 1436
  // before, while its 2872 after is cut to 1440.
  return std::clamp(asked ? *asked : std::round(fallback_min), 0.0, max_track_span_min);
}

void write_place_members(json::JsonWriter& w, const core::SubPoint& p) {
  w.member("latitude_deg", round_to(p.latitude_deg, micro_degree));
  w.member("longitude_deg", round_to(p.longitude_deg, micro_degree));
}

}  // namespace

std::expected<GroundTrackQuery, HttpError> read_ground_track_query(std::string_view raw_query,
                                                                   UtcInstant now) {
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  GroundTrackQuery q;
  std::optional<double> before, after, step;
  const auto read = read_query_fields(
      *pairs, {number_field("minutes_before", before), number_field("minutes_after", after),
               number_field("step_s", step)});
  if (!read) return std::unexpected(read.error());
  const auto at = read_utc_query(raw_query, now, UtcParam::optional);
  if (!at) return std::unexpected(at.error());
  q.at = *at;
  // Clamped only when given: an empty optional must survive to track_spans, which reads it as "use
  // the period".
  if (before) q.minutes_before = std::clamp(*before, 0.0, max_track_span_min);
  if (after) q.minutes_after = std::clamp(*after, 0.0, max_track_span_min);
  // Both bounds are whole, so the result stays whole whichever way it is clamped: 7.4 becomes 7,
  // 1000 becomes 300. ground_track_json relies on this when it casts the step to integer seconds.
  if (step) q.step_s = std::clamp(std::round(*step), min_track_step_s, max_track_step_s);
  return q;
}

TrackSpans track_spans(const GroundTrackQuery& query, double period_min) {
  return {span_of(query.minutes_before, period_min), span_of(query.minutes_after, 2 * period_min)};
}

std::string ground_track_json(const core::TleEntry& entry, const GroundTrackQuery& query,
                              double period_min, const core::GroundTrack& track) {
  std::string out;
  out.reserve(400 + track.points.size() * 130);
  json::JsonWriter w(out);
  w.begin_object();
  w.member("name", entry.name);
  w.member("norad_id", entry.elements.catalog_number);
  w.key("now").begin_object();
  // Members are written in the byte order of their keys, and the shared latitude and longitude
  // pair has to fall between the neighbours at each call.
  w.member("altitude_km", round_to(track.now.altitude_km, metre));
  w.member("footprint_radius_km", round_to(track.footprint_radius_km, metre));
  write_place_members(w, track.now);
  w.member("speed_km_s", round_to(track.speed_km_s, 1e4));
  w.member("sunlit", track.now.sunlit);
  w.end_object();
  w.member("period_min", round_to(period_min, 1e3));
  w.key("points").begin_array();
  const auto step = std::chrono::seconds(static_cast<long>(query.step_s));
  for (const core::GroundTrackPoint& p : track.points) {
    w.begin_object();
    w.member("altitude_km", round_to(p.where.altitude_km, metre));
    write_place_members(w, p.where);
    w.member("sunlit", p.where.sunlit);
    // Each time is the asked instant plus a multiple of the step, not a running sum: with a 30 s
    // step, p.step 4 lies 120 s after query.at.
    w.member("utc", core::format_timestamp_utc(query.at + p.step * step));
    w.end_object();
  }
  w.end_array();
  w.member("utc", core::format_timestamp_utc(query.at));
  w.end_object();
  return out;
}

Response ground_track_response(std::string_view name, const GroundTrackQuery& query,
                               std::span<const core::TleEntry> entries) {
  const auto found = named_satellite(entries, name);
  if (!found) return found.error();
  // Two dereferences: the first opens the expected, the second follows the pointer into `entries`,
  // which must outlive this reference.
  const core::TleEntry& entry = **found;
  const auto jd = core::julian_date_of(query.at);
  if (!jd) return error_response(bad_query("`utc` lies before 1970, where no track is computed"));
  const double period_min = core::orbital_period_min(entry.elements);
  const TrackSpans spans = track_spans(query, period_min);
  const auto track =
      core::ground_track(entry.elements, *jd, spans.before_min, spans.after_min, query.step_s);
  if (!track) {
    // {"error": reason}, as the 404 of an unknown satellite reads.
    std::string body;
    json::JsonWriter w(body);
    w.begin_object();
    w.member("error", fmt::format("the orbit model cannot place '{}' at {}: {}", entry.name,
                                  core::format_timestamp_utc(query.at), track.error().message));
    w.end_object();
    return json_response(std::move(body), http::status::unprocessable_entity);
  }
  return json_response(ground_track_json(entry, query, period_min, *track));
}

}  // namespace orvane::app
