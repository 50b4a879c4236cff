/*
 * Reads a sightings query, searches the coming passes of one named satellite and writes what can
 * be seen of each as JSON. sightings_response runs the search and then the writing;
 * search_sightings ends at the found data, so that it can be put into another format. The result
 * points at an entry of the caller's list instead of holding a copy, so the list must stay alive
 * and unchanged until the body is built.
 */
#include "api/sightings.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "api/answers.hpp"
#include "api/wire.hpp"
#include "json/writer.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::app {
namespace {

constexpr double darkest_sun_alt_deg = -18.0;
constexpr double lightest_sun_alt_deg = 0.0;

// The argument is evaluated before the test, even for a pass that is not visible; the test only
// decides whether the value is kept or an empty optional is written in its place.
template <class T>
std::optional<T> if_visible(const core::Sighting& s, T value) {
  return s.visible ? std::optional<T>(std::move(value)) : std::nullopt;
}

}  // namespace

std::expected<SightingQuery, HttpError> read_sighting_query(std::string_view raw_query) {
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  // The pass endpoint's fields come first: a query wrong in both is refused for them.
  const auto pass = read_pass_query(*pairs);
  if (!pass) return std::unexpected(pass.error());

  SightingQuery q{*pass};
  // Kept apart from the query so that an absent sun_alt leaves the default in place and can be
  // told from a given one.
  std::optional<double> sun_alt;
  const auto read = read_query_fields(
      *pairs, {number_field("sun_alt", sun_alt), flag_field("visible_only", q.visible_only)});
  if (!read) return std::unexpected(read.error());
  // Out-of-range values are moved to the nearer limit, not refused: 5 becomes 0 and -30 becomes
  // -18.
  if (sun_alt) q.sun_alt_deg = std::clamp(*sun_alt, darkest_sun_alt_deg, lightest_sun_alt_deg);
  return q;
}

// Members appear in the order of these calls, so a new one has to be inserted at its place in byte
// order. The factor given to round_to is the number of steps per unit: 10 keeps tenths, 100 keeps
// hundredths.
void write_sighting(json::JsonWriter& w, const core::Sighting& s, const SightingLabels* labels) {
  const core::Pass& p = s.pass.pass;
  w.begin_object();
  w.member("brightest_magnitude",
           s.brightest_magnitude ? std::optional<double>(round_to(*s.brightest_magnitude, 10.0))
                                 : std::nullopt);
  // The pass members as the pass endpoint writes them, with the labels among them in byte order.
  write_pass_members(w, p, [&] {
    // Without labels the object stands in a document about one satellite, which carries the name
    // and number once at its top level.
    if (labels == nullptr) return;
    w.member("ends_in_shadow", s.ends_in_shadow);
    w.member("magnitude_kind", labels->magnitude_kind);
    w.member("name", labels->name);
    w.member("norad_id", labels->norad_id);
  });
  w.member("sun_alt_deg", round_to(s.sun_alt_at_peak_deg, 10.0));
  w.key("track").begin_array();
  for (const core::TrackPoint& t : s.track) {
    // A track point is a bare array, so its values are known by position alone: offset in seconds,
    // altitude, azimuth, sunlit. Changing the order changes the format.
    w.begin_array();
    w.value(round_to(t.offset_s, 10.0));
    w.value(round_to(t.altitude_deg, 100.0));
    w.value(round_azimuth(t.azimuth_deg, 100.0));
    w.value(t.sunlit);
    w.end_array();
  }
  w.end_array();
  w.member("visible", s.visible);
  w.member("visible_end_utc", if_visible(s, core::format_utc_seconds(s.visible_end_jd)));
  w.member("visible_peak_alt_deg", if_visible(s, round_to(s.visible_peak_alt_deg, 10.0)));
  w.member("visible_start_utc", if_visible(s, core::format_utc_seconds(s.visible_start_jd)));
  w.end_object();
}

std::string sightings_json(const SightingQuery& query, std::string_view observer_name,
                           const core::TleEntry& entry, std::optional<double> standard_magnitude,
                           double now_jd, const std::vector<core::Sighting>& sightings) {
  std::string out;
  std::size_t points = 0;
  for (const auto& s : sightings) points += s.track.size();
  // An estimate that saves regrowing: 10 passes of 40 points each reserve 400 + 5000 + 12800 =
  // 18200 bytes. Passes dropped by visible_only below are counted too, which costs only memory.
  out.reserve(400 + sightings.size() * 500 + points * 32);
  json::JsonWriter w(out);
  w.begin_object();
  w.member("days", query.pass.days);
  w.member("element_age_days", round_to(element_age_days(entry.elements, now_jd), 100.0));
  w.member("epoch_utc", format_epoch_utc(entry.elements));
  w.member("min_alt_deg", query.pass.min_peak_alt_deg);
  w.member("name", entry.name);
  w.member("norad_id", entry.elements.catalog_number);
  w.member("observer", observer_name);
  w.key("sightings").begin_array();
  for (const core::Sighting& s : sightings) {
    if (query.visible_only && !s.visible) continue;
    write_sighting(w, s, nullptr);
  }
  w.end_array();
  w.member("standard_magnitude", standard_magnitude);
  w.member("sun_alt_deg", query.sun_alt_deg);
  w.end_object();
  return out;
}

std::expected<SatelliteSightings, Response> search_sightings(
    std::string_view name, const SightingQuery& query, std::span<const core::TleEntry> entries,
    const core::Observer& observer, const StandardMagnitudes& magnitudes, const UtcClock& clock,
    core::IndexRunner& runner) {
  const auto found = named_satellite(entries, name);
  if (!found) return std::unexpected(found.error());
  const core::TleEntry* entry = *found;
  // The clock is read once and the instant returned with the result, so the element age in the
  // answer belongs to the same moment the search started from.
  const auto now = core::julian_date_of(clock());
  if (!now) return std::unexpected(clock_failure_response(now.error()));
  const auto standard = magnitudes.find(entry->elements.catalog_number);
  const core::SightingRules rules{query.pass.min_peak_alt_deg, query.sun_alt_deg, standard};
  return SatelliteSightings{
      entry, standard, *now,
      core::predict_sightings(entry->elements, observer, *now, query.pass.days, rules, runner)};
}

Response sightings_response(std::string_view name, const SightingQuery& query,
                            std::span<const core::TleEntry> entries, const core::Observer& observer,
                            const StandardMagnitudes& magnitudes, const UtcClock& clock,
                            core::IndexRunner& runner) {
  const auto found = search_sightings(name, query, entries, observer, magnitudes, clock, runner);
  if (!found) return found.error();
  return json_response(sightings_json(query, observer.name, *found->entry,
                                      found->standard_magnitude, found->now_jd, found->sightings));
}

}  // namespace orvane::app
