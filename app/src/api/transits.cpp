/*
 * Finds and writes the crossings of the Sun and Moon, for one named satellite or for a list of
 * them. Both answers share the query reader and the writers of events; they differ in the search
 * and in whether each event names its satellite. The list's search may first be narrowed to a
 * chosen subset, and its results are then matched by index to that subset, not to the full list.
 * Rows only point at events and entries, so both must outlive the writing.
 */
#include "api/transits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "api/answers.hpp"
#include "api/query.hpp"
#include "api/sightings.hpp"
#include "api/wire.hpp"
#include "http/url.hpp"
#include "json/writer.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

constexpr double default_max_km = core::default_transit_max_km;

// One event's members in byte order; `entry` names the satellite in the list's answer.
void write_event(json::JsonWriter& w, const core::Transit& e, const core::TleEntry* entry) {
  w.begin_object();
  w.member("body", e.body == core::Body::sun ? "sun" : "moon");
  w.member("body_alt_deg", round_to(e.body_alt_deg, 100.0));
  w.member("body_az_deg", round_azimuth(e.body_az_deg, 100.0));
  w.member("body_radius_arcmin", round_to(e.body_radius_arcmin, 100.0));
  // Where to stand, to a metre or so: [latitude_deg, longitude_deg] pairs along the line.
  w.key("centre_line").begin_array();
  for (const core::CentreLinePoint& p : e.centre_line) {
    w.begin_array();
    w.value(round_to(p.latitude_deg, 1e5));
    w.value(round_to(p.longitude_deg, 1e5));
    w.end_array();
  }
  w.end_array();
  // Not a number (the centre below the horizon leaves no line on the ground) is written null.
  w.member("centre_line_azimuth_deg", round_azimuth(e.centre_line_azimuth_deg, 10.0));
  w.member("centre_line_km", round_to(e.centre_line_km, 100.0));
  // Both branches must be the same optional type; an event without a duration is written as null,
  // so the key is present either way.
  w.member("duration_s",
           e.duration_s ? std::optional<double>(round_to(*e.duration_s, 100.0)) : std::nullopt);
  w.member("element_age_days", round_to(e.element_age_days, 100.0));
  // `entry` is null in one satellite's answer, where the name and number stand once at the top
  // instead of in each event.
  if (entry != nullptr) w.member("name", entry->name);
  if (entry != nullptr) w.member("norad_id", entry->elements.catalog_number);
  // What the page needs to draw the chord across the disc.
  w.member("offset_angle_deg", round_azimuth(e.offset_angle_deg, 10.0));
  w.member("path_angle_deg", round_azimuth(e.path_angle_deg, 10.0));
  w.member("range_km", round_to(e.range_km, 10.0));
  w.member("separation_arcmin", round_to(e.separation_arcmin, 100.0));
  w.member("strip_half_width_km", round_to(e.strip_half_width_km, 100.0));
  w.member("sunlit", e.sunlit);
  w.member("transit", e.transit);
  w.member("utc", core::format_utc_hundredths(e.jd));
  w.end_object();
}

void write_query_members(json::JsonWriter& w, const TransitQuery& query) {
  w.member("days", query.days);
  w.member("max_km", query.max_km);
}

// The events (already in time order) and the members that say whether they were cut:
// "total" before and "truncated" after the key "transits", as byte order puts them.
template <class Event, class Write>
void write_events(json::JsonWriter& w, const std::vector<Event>& events, std::size_t limit,
                  Write write) {
  const std::size_t shown = std::min(events.size(), limit);
  // With 250 events and a limit of 200, 200 are written with "total" 250 and "truncated" true.
  // Exactly 200 events are a whole list and get neither key.
  const bool cut = shown < events.size();
  if (cut) w.member("total", static_cast<std::uint64_t>(events.size()));
  w.key("transits").begin_array();
  for (std::size_t i = 0; i < shown; ++i) write(events[i]);
  w.end_array();
  if (cut) w.member("truncated", true);
}

// Returns the reason for a refusal, or nullopt when the value was taken. The match is exact, so
// "All" is refused, and `out` is left as it was on a refusal.
std::optional<std::string> read_scope(std::string_view value, TransitScope& out) {
  if (value == "all") {
    out = TransitScope::all;
  } else if (value == "watched") {
    out = TransitScope::watched;
  } else {
    return std::string("must be all or watched");
  }
  return std::nullopt;
}

}  // namespace

std::expected<TransitQuery, HttpError> read_transit_query(std::string_view raw_query) {
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  // The pass endpoint's fields come first: a query wrong in both is refused for them.
  const auto pass = read_pass_query(*pairs);
  if (!pass) return std::unexpected(pass.error());
  std::optional<double> max_km;
  std::optional<double> limit;
  // The field's lambda writes here by reference during read_query_fields, so `scope` may be copied
  // into the result only after that call has succeeded.
  TransitScope scope = TransitScope::all;
  const auto fields = read_query_fields(
      *pairs,
      {number_field("max_km", max_km), limit_field(limit),
       QueryField{"satellites", [&scope](std::string_view v) { return read_scope(v, scope); }}});
  if (!fields) return std::unexpected(fields.error());
  TransitQuery q{pass->days, default_max_km};
  // max_km=-5 becomes 0 and max_km=800 becomes 500; without the key, the default set in the line
  // above stays.
  if (max_km) q.max_km = std::clamp(*max_km, 0.0, max_transit_reach_km);
  q.limit = list_limit(limit, transit_default_limit, transit_max_limit);
  q.scope = scope;
  return q;
}

std::string transits_json(const TransitQuery& query, std::string_view observer_name,
                          const core::TleEntry& entry, const std::vector<core::Transit>& events) {
  std::string out;
  out.reserve(200 + events.size() * 900);
  json::JsonWriter w(out);
  w.begin_object();
  write_query_members(w, query);
  w.member("name", entry.name);
  w.member("norad_id", entry.elements.catalog_number);
  w.member("observer", observer_name);
  // The events are written in the order given and cut from the end, so they must arrive in time
  // order for the first ones to be kept. The null entry leaves the satellite's name out of each
  // event.
  write_events(w, events, query.limit,
               [&w](const core::Transit& e) { write_event(w, e, nullptr); });
  w.end_object();
  return out;
}

std::vector<TransitRow> transit_rows(std::span<const core::TleEntry> entries,
                                     const std::vector<std::vector<core::Transit>>& found) {
  std::vector<TransitRow> rows;
  // Stopping at the shorter of the two keeps the index valid in both. Each row points into `found`
  // and `entries`, so neither may be changed or freed while the rows live.
  for (std::size_t i = 0; i < found.size() && i < entries.size(); ++i)
    for (const auto& e : found[i]) rows.push_back({&e, &entries[i]});
  // The rows are gathered entry by entry, and a stable sort keeps that order for events at the
  // same instant, so equal input gives an equal answer.
  std::stable_sort(rows.begin(), rows.end(), [](const TransitRow& a, const TransitRow& b) {
    return a.event->jd < b.event->jd;
  });
  return rows;
}

std::string all_transits_json(const TransitQuery& query, std::string_view observer_name,
                              std::span<const core::TleEntry> entries,
                              const std::vector<std::vector<core::Transit>>& found) {
  using Row = TransitRow;
  const std::vector<Row> rows = transit_rows(entries, found);
  std::string out;
  // Only the rows that will be written count: 5000 found with a limit of 200 reserve 200 + 200 *
  // 960 = 192200 bytes.
  out.reserve(200 + std::min(rows.size(), query.limit) * 960);
  json::JsonWriter w(out);
  w.begin_object();
  write_query_members(w, query);
  w.member("observer", observer_name);
  // `entries` must already be the narrowed list here, because its size is reported as the number
  // of satellites searched.
  if (query.scope == TransitScope::watched) {
    w.member("satellites", "watched");
    w.member("searched", static_cast<std::uint64_t>(entries.size()));
  }
  write_events(w, rows, query.limit, [&w](const Row& r) { write_event(w, *r.event, r.entry); });
  w.end_object();
  return out;
}

std::vector<core::TleEntry> watched_entries(std::span<const core::TleEntry> entries,
                                            std::span<const std::uint64_t> watched) {
  std::vector<core::TleEntry> out;
  // Walking the list rather than `watched` keeps list order and takes an entry once even if it is
  // both watched and in the group. A watched number that is not in the list adds nothing, and with
  // an empty `watched` the group alone is chosen.
  for (const core::TleEntry& e : entries) {
    const bool asked = std::ranges::find(watched, e.elements.catalog_number) != watched.end();
    if (asked || std::ranges::find(e.groups, "visual") != e.groups.end()) out.push_back(e);
  }
  return out;
}

std::expected<SatelliteTransits, Response> search_transits(
    std::string_view name, const TransitQuery& query, std::span<const core::TleEntry> entries,
    const core::Observer& observer, const UtcClock& clock, core::IndexRunner& runner) {
  // The name is settled before the clock is read, so an unknown satellite gets its own refusal
  // even when the clock would fail too.
  const auto found = named_satellite(entries, name);
  if (!found) return std::unexpected(found.error());
  // Points into the caller's list, and the result carries it on, so the list must stay unchanged
  // until the answer has been written.
  const core::TleEntry* entry = *found;
  const auto now = core::julian_date_of(clock());
  if (!now) return std::unexpected(clock_failure_response(now.error()));
  return SatelliteTransits{entry, core::predict_transits(entry->elements, observer, *now,
                                                         query.days, query.max_km, runner)};
}

std::expected<ListTransits, Response> search_all_transits(const TransitQuery& query,
                                                          std::span<const core::TleEntry> entries,
                                                          const core::Observer& observer,
                                                          const UtcClock& clock,
                                                          core::IndexRunner& runner,
                                                          std::span<const std::uint64_t> watched) {
  // Read once for the whole search, so that all satellites are searched from the same instant.
  const auto now = core::julian_date_of(clock());
  if (!now) return std::unexpected(clock_failure_response(now.error()));
  ListTransits out;
  out.narrowed = query.scope == TransitScope::watched;
  // Both `narrowed` and `chosen` must be set before `searched` is called below; otherwise it would
  // return the full list, or an empty one. The chosen entries are copies that travel with the
  // result.
  if (out.narrowed) out.chosen = watched_entries(entries, watched);
  // `found[i]` belongs to `searched(entries)[i]`. The span is asked for anew at each use instead
  // of being stored, so it follows `chosen` when the struct is moved.
  out.found = core::predict_transits_each(out.searched(entries), observer, *now, query.days,
                                          query.max_km, runner);
  return out;
}

Response transits_response(std::string_view name, const TransitQuery& query,
                           std::span<const core::TleEntry> entries, const core::Observer& observer,
                           const UtcClock& clock, core::IndexRunner& runner) {
  const auto found = search_transits(name, query, entries, observer, clock, runner);
  if (!found) return found.error();
  // The body is built while `found` still owns the events, and the entry is the one the search
  // matched, so the name is written as the list has it and not as it was asked for.
  return json_response(transits_json(query, observer.name, *found->entry, found->events));
}

Response all_transits_response(const TransitQuery& query, std::span<const core::TleEntry> entries,
                               const core::Observer& observer, const UtcClock& clock,
                               core::IndexRunner& runner, std::span<const std::uint64_t> watched) {
  const auto found = search_all_transits(query, entries, observer, clock, runner, watched);
  if (!found) return found.error();
  // The results must be paired with `searched(entries)`, not with `entries`: if 150 of 5000 were
  // chosen, `found[3]` holds the events of the fourth chosen satellite, and the full list would
  // put another name on them.
  return json_response(
      all_transits_json(query, observer.name, found->searched(entries), found->found));
}

}  // namespace orvane::app
