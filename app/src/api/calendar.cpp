/*
 * Turns the finds of the pass and transit searches into iCalendar answers. Each route's read
 * parses the search's own query first and then the calendar keys from the same raw string; its
 * answer runs the search, maps each hit to a CalendarEvent and hands the list to
 * calendar_response. That step drops the events `at` does not fall in, answers 404 when none
 * remain, and otherwise has calendar_text write the file. Times travel as Julian dates and become
 * whole seconds through second_of when they are compared, binned into a UID or written, so those
 * three uses agree on the second.
 */
#include "api/calendar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "api/answers.hpp"
#include "api/query.hpp"
#include "api/wire.hpp"
#include "ical/writer.hpp"
#include "json/writer.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"
#include "orvane/version.hpp"

namespace orvane::app {
namespace {

using std::chrono::sys_seconds;

// Julian dates count days while track offsets count seconds from the rise; this converts between
// them.
constexpr double seconds_per_day = 86400.0;
// A UID names the pass by the ten minutes its set falls in: a newer element set moves a pass
// by seconds, so importing it again replaces the event rather than adding a second one, and
// no satellite passes twice within ten minutes. The set, not the rise or the peak: a search
// started while the satellite is up puts those at its own start.
constexpr std::int64_t uid_bin_s = 600;
// A search from another instant finds the same rise and set to under half a second, but
// possibly on the other side of a whole second: `at` is compared with this much room.
constexpr std::chrono::seconds at_slack{2};
// Below this the Sun or the Moon sits in the murk at the horizon (the Transits view says so).
constexpr double horizon_alt_deg = 5.0;
constexpr std::string_view solar_warning =
    "Never look at the Sun without a certified solar filter, and photograph it only through one.";

// The second a Julian date falls in, as format_utc_seconds cuts it (so a DTSTART reads as the
// JSON's time does).
sys_seconds second_of(double jd) {
  const auto t = core::read_utc_instant(core::format_utc_seconds(jd));
  // A date that does not read back becomes the epoch, 1970-01-01 00:00:00, so callers have no
  // error to handle.
  if (!t) return sys_seconds{};
  return std::chrono::floor<std::chrono::seconds>(*t);
}

// "21:03:10": the time of day of a Julian date, UTC.
std::string clock_utc(double jd) { return core::format_utc_seconds(jd).substr(11, 8); }

std::string signed_magnitude(double magnitude) {
  // The sign is taken from the rounded value, the one that gets printed. The negative branch
  // formats the negated number, so fmt adds no ASCII hyphen of its own: -2.3 becomes the U+2212
  // sign followed by 2.3.
  const double shown = round_to(magnitude, 10.0);
  // U+2212, as the page writes a minus.
  return shown < 0 ? fmt::format("\u2212{:.1f}", -shown) : fmt::format("{:.1f}", shown);
}

std::string degrees(double value) { return fmt::format("{:.0f}°", value); }

// The observer's place in a UID: whole degrees, so a London pass and a Paris one differ.
std::string place_tag(const core::Observer& o) {
  // Rounded before the letter is chosen, so -0.4 gives 0N and not 0S. Latitude 33.749 and
  // longitude -84.388 give 34N84W.
  const long lat = std::lround(o.latitude_deg);
  const long lon = std::lround(o.longitude_deg);
  return fmt::format("{}{}{}{}", std::labs(lat), lat < 0 ? 'S' : 'N', std::labs(lon),
                     lon < 0 ? 'W' : 'E');
}

// Joins catalogue number, kind, ten-minute bin and place. The anchor must be a moment that
// repeated searches agree on, since a different bin makes a different UID and so a second event in
// the user's calendar.
std::string make_uid(std::string_view kind, std::uint64_t norad_id, double anchor_jd,
                     const core::Observer& o) {
  const std::int64_t s = second_of(anchor_jd).time_since_epoch().count();
  // Floors to a multiple of 600, for negative counts too: 1250 leaves 50 and gives 1200, while -50
  // leaves 550 and gives -600. A plain s % 600 would round negative counts up instead.
  const std::int64_t bin = (s - ((s % uid_bin_s) + uid_bin_s) % uid_bin_s);
  // The first 13 characters are the date, the T and the hours and minutes; the seconds of a bin's
  // start are 00 and are left off. A set at 21:03:10 falls in the bin that ends in T2100.
  const std::string when = ical::date_time_utc(sys_seconds{std::chrono::seconds{bin}});
  return fmt::format("{}-{}-{}-{}@orvane", norad_id, kind, when.substr(0, 13), place_tag(o));
}

// The track point nearest `offset_s` from the rise.
const core::TrackPoint* nearest_point(const std::vector<core::TrackPoint>& track, double offset_s) {
  // Null for an empty track. The strict comparison keeps the earlier of two equally near points,
  // and the pointer refers into the caller's vector, which must outlive it.
  const core::TrackPoint* best = nullptr;
  for (const auto& p : track)
    if (best == nullptr || std::fabs(p.offset_s - offset_s) < std::fabs(best->offset_s - offset_s))
      best = &p;
  return best;
}

// Gives a phrase with its own leading space, so that an empty track can yield nothing and the
// sentence around it still reads well: "Look at 21:03:10." The direction is that of the nearest
// sample, not an interpolation.
std::string where_at(const core::Sighting& s, double jd) {
  const auto* p = nearest_point(s.track, (jd - s.pass.rise_jd) * seconds_per_day);
  if (p == nullptr) return "";
  // A sample a hair below the horizon at the set reads as the horizon.
  return fmt::format(" in the {}, {} up", core::compass_point(p->azimuth_deg),
                     degrees(std::max(0.0, p->altitude_deg)));
}

// The highest track point of the visible stretch.
const core::TrackPoint* visible_peak(const core::Sighting& s) {
  // The visible stretch is put on the track's scale, seconds from the rise, and both ends count as
  // inside. With no sample in between the result is null, and the description leaves out its
  // "Highest" sentence. Of equal heights the earliest wins.
  const double from = (s.visible_start_jd - s.pass.rise_jd) * seconds_per_day;
  const double to = (s.visible_end_jd - s.pass.rise_jd) * seconds_per_day;
  const core::TrackPoint* best = nullptr;
  for (const auto& p : s.track)
    if (p.offset_s >= from && p.offset_s <= to &&
        (best == nullptr || p.altitude_deg > best->altitude_deg))
      best = &p;
  return best;
}

// An unseen pass gets the reason followed by the whole pass. A visible one gets where to look, the
// highest visible point, where it goes out of view and the magnitude if there is one, then the
// whole pass, whose closing note that times are UTC covers the sentences before it.
std::string sighting_description(const core::Sighting& s,
                                 std::optional<MagnitudeKind> magnitude_kind) {
  const core::Pass& p = s.pass.pass;
  const std::string whole = fmt::format(
      "Rises at {} in the {}, highest {} in the {} at {}, sets at {} in the {} (times in UTC).",
      clock_utc(s.pass.rise_jd), core::compass_point(p.rise_az_deg), degrees(p.peak_alt_deg),
      core::compass_point(p.peak_az_deg), clock_utc(s.pass.peak_jd), clock_utc(s.pass.set_jd),
      core::compass_point(p.set_az_deg));
  constexpr std::string_view unseen =
      "Not visible: the sky is too light, or the satellite is in the Earth's shadow. ";
  if (!s.visible) return std::string(unseen) + whole;
  std::string out =
      fmt::format("Look{} at {}.", where_at(s, s.visible_start_jd), clock_utc(s.visible_start_jd));
  // The height comes from the sighting itself, the direction and time from the highest track
  // sample, so the time is only as fine as the track's spacing.
  if (const auto* top = visible_peak(s))
    out += fmt::format(" Highest {} in the {} at {}.", degrees(s.visible_peak_alt_deg),
                       core::compass_point(top->azimuth_deg),
                       clock_utc(s.pass.rise_jd + top->offset_s / seconds_per_day));
  out += fmt::format(" Out of view at {}{}{}.", clock_utc(s.visible_end_jd),
                     where_at(s, s.visible_end_jd),
                     s.ends_in_shadow ? ", fading into the Earth's shadow" : "");
  if (s.brightest_magnitude) {
    // An empty magnitude_kind compares unequal to `estimated`, so a magnitude of unstated kind is
    // written without the note.
    out += fmt::format(" Brightest magnitude {}{}.", signed_magnitude(*s.brightest_magnitude),
                       magnitude_kind == MagnitudeKind::estimated
                           ? " (estimated from its size, about 1.5 either way)"
                           : "");
  }
  return out + " " + whole;
}

// Lowercases ASCII letters and turns each run of other bytes into one dash, with none at the
// front: "ISS (ZARYA) passes" becomes iss-zarya-passes. As quotes and control characters cannot
// get through, the result can stand inside the quoted filename of a header.
std::string safe_file_stem(std::string_view stem) {
  std::string out;
  for (const char c : stem) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
    if (plain) {
      out += lower;
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  // Cut before the dashes are trimmed, because the cut itself may leave one at the end. Everything
  // here is ASCII by now, so no character can be split.
  if (out.size() > 60) out.resize(60);
  while (!out.empty() && out.back() == '-') out.pop_back();
  // A name without a single ASCII letter or digit would leave nothing before ".ics".
  return out.empty() ? std::string("orvane") : out;
}

// The reader keeps a reference to `out`, so `out` must live as long as the field is in use.
QueryField alarm_field(std::optional<double>& out) {
  return QueryField{"alarm_min", [&out](std::string_view value) -> std::optional<std::string> {
                      const auto n = read_query_number(value);
                      // Infinity equals its own truncation, so it needs the separate finiteness
                      // test. Range is not checked here: negative or huge whole numbers pass and
                      // are clamped later, which is why the value stays a double.
                      if (!n || !std::isfinite(*n) || *n != std::trunc(*n))
                        return std::string("must be a whole number of minutes");
                      out = *n;
                      return std::nullopt;
                    }};
}

// Adds the calendar keys to a search query already read. When both are wrong, the search's error
// is the one answered.
template <class Query>
std::expected<CalendarQuery<Query>, HttpError> with_choice(std::expected<Query, HttpError> search,
                                                           std::string_view raw,
                                                           const SearchInputs& in) {
  if (!search) return std::unexpected(search.error());
  const auto choice = read_calendar_choice(raw, in.alarm_min);
  if (!choice) return std::unexpected(choice.error());
  return CalendarQuery<Query>{std::move(*search), *choice};
}

}  // namespace

std::expected<CalendarChoice, HttpError> read_calendar_choice(std::string_view raw_query,
                                                              int default_alarm_min) {
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  std::optional<std::string_view> at;
  std::optional<double> alarm;
  const auto fields = read_query_fields(*pairs, {text_field("at", at), alarm_field(alarm)});
  if (!fields) return std::unexpected(fields.error());
  // The default is clamped as well, so a lead taken from the settings obeys the same bounds as one
  // from the query.
  CalendarChoice out{std::nullopt, std::clamp(default_alarm_min, 0, max_calendar_alarm_min)};
  if (alarm) {
    // Clamped as a double before the cast, since converting a double outside int's range is
    // undefined behaviour. 2000 becomes 1440 and -5 becomes 0.
    out.alarm_min =
        static_cast<int>(std::clamp(*alarm, 0.0, static_cast<double>(max_calendar_alarm_min)));
  }
  if (at) {
    const auto instant = core::read_utc_instant(*at);
    if (!instant) return std::unexpected(bad_query(fmt::format("`at` {}", instant.error())));
    out.at = *instant;
  }
  return out;
}

CalendarEvent sighting_event(const core::Sighting& s, std::string_view name, std::uint64_t norad_id,
                             std::optional<MagnitudeKind> magnitude_kind,
                             const core::Observer& observer) {
  CalendarEvent e;
  // Anchored at the set whether or not the pass is visible, so a pass whose visibility changes
  // between two searches keeps its UID.
  e.uid = make_uid("pass", norad_id, s.pass.set_jd, observer);
  e.from_jd = s.pass.rise_jd;
  e.to_jd = s.pass.set_jd;
  // The calendar entry spans the visible stretch, while from_jd and to_jd keep the full pass for
  // `at`. A pass visible until 21:04 that sets at 21:10 ends at 21:04 in the calendar, yet `at`
  // 21:10 still finds it.
  e.start_jd = s.visible ? s.visible_start_jd : s.pass.rise_jd;
  e.end_jd = s.visible ? s.visible_end_jd : s.pass.set_jd;
  if (!s.visible) {
    e.summary = fmt::format("{} passes over, not visible", name);
  } else if (s.brightest_magnitude) {
    e.summary = fmt::format("{} visible, mag {}{}", name,
                            magnitude_kind == MagnitudeKind::estimated ? "≈" : "",
                            signed_magnitude(*s.brightest_magnitude));
  } else {
    e.summary = fmt::format("{} visible", name);
  }
  e.description = sighting_description(s, magnitude_kind);
  return e;
}

CalendarEvent transit_event(const core::Transit& t, std::string_view name, std::uint64_t norad_id,
                            const core::Observer& observer) {
  const bool sun = t.body == core::Body::sun;
  const std::string_view body = sun ? "Sun" : "Moon";
  CalendarEvent e;
  // The kind separates Sun from Moon, so events of one satellite with both bodies in the same ten
  // minutes stay distinct.
  e.uid = make_uid(sun ? "sun-transit" : "moon-transit", norad_id, t.jd, observer);
  // The event is an instant; calendar_text stretches it to the one second a calendar entry needs.
  e.start_jd = e.end_jd = e.from_jd = t.jd;
  // The page names the event by its time to the hundredth, which can round up into the next
  // second.
  e.to_jd = t.jd + 1.0 / seconds_per_day;
  const bool low = t.body_alt_deg < horizon_alt_deg;
  // A near miss is still worth an event: its summary says how far, and which way, the observer
  // would have to go to reach the centre line.
  const std::string where = t.transit ? "here"
                                      : fmt::format("{:.1f} km {} of here", t.centre_line_km,
                                                    core::compass_point(t.centre_line_azimuth_deg));
  e.summary =
      fmt::format("{} crosses the {} {}{}", name, body, where, low ? ", at the horizon" : "");
  // The 11 characters from position 11 are the time of day with hundredths, such as 21:03:10.25.
  std::string d = fmt::format(
      "Closest to the {}'s centre at {} UTC: {:.1f}′ from it (the disc's "
      "radius is {:.1f}′), the {} {} up in the {}.",
      body, core::format_utc_hundredths(t.jd).substr(11, 11), t.separation_arcmin,
      t.body_radius_arcmin, body, degrees(t.body_alt_deg), core::compass_point(t.body_az_deg));
  if (t.duration_s) d += fmt::format(" On the disc for {:.2f} s.", *t.duration_s);
  // fmt would print a non-finite distance as inf or nan, so the sentence is written only when
  // there is a number to give.
  if (std::isfinite(t.centre_line_km)) {
    d += fmt::format(
        " The centre line runs {:.1f} km to the {} ({:.0f}°); the disc is crossed "
        "up to {:.1f} km either side of it.",
        t.centre_line_km, core::compass_point(t.centre_line_azimuth_deg),
        round_azimuth(t.centre_line_azimuth_deg, 1.0), t.strip_half_width_km);
  }
  d += fmt::format(" The satellite is {:.0f} km away.", t.range_km);
  // The 5° in this text is typed out, not taken from horizon_alt_deg; change the two together.
  if (low) d += fmt::format(" The {} is under 5°, low in the murk at the horizon.", body);
  // Near misses of the Sun carry the warning too, as the observer points at the Sun for them just
  // the same.
  if (sun) d += fmt::format(" {}", solar_warning);
  e.description = std::move(d);
  return e;
}

std::string observer_location(const core::Observer& o) {
  // The sign moves into the letter, so the numbers are printed without one; exactly zero reads as
  // N or E.
  const std::string where = fmt::format("{:.4f}° {}, {:.4f}° {}", std::fabs(o.latitude_deg),
                                        o.latitude_deg < 0 ? 'S' : 'N', std::fabs(o.longitude_deg),
                                        o.longitude_deg < 0 ? 'W' : 'E');
  return o.name.empty() ? where : fmt::format("{} ({})", o.name, where);
}

std::string calendar_text(std::string_view title, std::span<const CalendarEvent> events,
                          const core::Observer& observer, int alarm_min, UtcInstant stamp) {
  std::string out;
  // A rough size per event to spare reallocations; it is no limit, and longer text still fits.
  out.reserve(400 + events.size() * 900);
  // The writer appends to `out`, which must outlive it. Free text such as names goes through
  // text(), while values with a syntax of their own, such as GEO with its bare semicolon, go
  // through value().
  ical::IcalWriter w(out);
  w.begin("VCALENDAR")
      .value("VERSION", "2.0")
      .text("PRODID", fmt::format("-//Orvane//Orvane {}//EN", program_version))
      .value("CALSCALE", "GREGORIAN")
      .value("METHOD", "PUBLISH")
      .text("X-WR-CALNAME", title);
  const std::string stamped = ical::date_time_utc(std::chrono::floor<std::chrono::seconds>(stamp));
  const std::string location = observer_location(observer);
  const std::string geo =
      fmt::format("{:.6f};{:.6f}", observer.latitude_deg, observer.longitude_deg);
  for (const CalendarEvent& e : events) {
    const sys_seconds start = second_of(e.start_jd);
    // iCalendar requires DTEND to be later than DTSTART. A transit at 21:03:10 starts and ends in
    // the same second, so its end becomes 21:03:11.
    const sys_seconds end = std::max(second_of(e.end_jd), start + std::chrono::seconds(1));
    w.begin("VEVENT")
        .text("UID", e.uid)
        .value("DTSTAMP", stamped)
        .value("DTSTART", ical::date_time_utc(start))
        .value("DTEND", ical::date_time_utc(end))
        .text("SUMMARY", e.summary)
        .text("LOCATION", location)
        .value("GEO", geo)
        .text("DESCRIPTION", e.description)
        // A sky event does not make the user busy.
        .value("TRANSP", "TRANSPARENT");
    // The alarm has to sit inside its VEVENT. The negative trigger counts back from DTSTART, which
    // for a visible pass is the start of the visible stretch and not the rise; a lead of 0 goes
    // off at the start itself. A DISPLAY alarm must have a DESCRIPTION, so the summary is
    // repeated.
    w.begin("VALARM")
        .value("ACTION", "DISPLAY")
        .value("TRIGGER", ical::duration_minutes(-alarm_min))
        .text("DESCRIPTION", e.summary)
        .end("VALARM");
    w.end("VEVENT");
  }
  w.end("VCALENDAR");
  return out;
}

Response calendar_response(std::string_view title, std::string_view file_stem,
                           std::vector<CalendarEvent> events, const CalendarChoice& choice,
                           const core::Observer& observer, UtcInstant stamp) {
  if (choice.at) {
    const sys_seconds at = std::chrono::floor<std::chrono::seconds>(*choice.at);
    // Both ends are inclusive: an event from 21:00:00 to 21:10:00 is kept for `at` from 20:59:58
    // to 21:10:02 and dropped at 21:10:03.
    std::erase_if(events, [&](const CalendarEvent& e) {
      return at < second_of(e.from_jd) - at_slack || second_of(e.to_jd) + at_slack < at;
    });
  }
  // Reached when the search found nothing as well as when `at` removed everything; choice.at
  // decides which reason is given.
  if (events.empty()) {
    std::string body;
    json::JsonWriter w(body);
    w.begin_object()
        .member("error",
                choice.at ? fmt::format("nothing under way at {}", core::format_utc_z(*choice.at))
                          : std::string("nothing to put in a calendar"))
        .end_object();
    return json_response(std::move(body), http::status::not_found);
  }
  Response r;
  r.headers.set(http::field::content_type, "text/calendar; charset=utf-8");
  r.headers.set(http::field::content_disposition,
                fmt::format("attachment; filename=\"{}.ics\"", safe_file_stem(file_stem)));
  r.body = calendar_text(title, events, observer, choice.alarm_min, stamp);
  return r;
}

std::expected<CalendarQuery<SightingQuery>, HttpError> SightingCalendarRoute::read(
    std::string_view raw, const SearchInputs& in) {
  return with_choice(read_sighting_query(raw), raw, in);
}

Response SightingCalendarRoute::answer(const Request& request,
                                       const CalendarQuery<SightingQuery>& query,
                                       std::span<const core::TleEntry> entries,
                                       const SearchInputs& in, core::IndexRunner& runner) {
  const auto found = search_sightings(request.param("name"), query.search, entries, *in.observer,
                                      *in.magnitudes, *in.clock, runner);
  // A failed search carries a finished Response, returned as it is.
  if (!found) return found.error();
  const core::TleEntry& e = *found->entry;
  // This route has only a known magnitude or none, so its events never carry the mark of an
  // estimate.
  const std::optional<MagnitudeKind> kind =
      found->standard_magnitude ? std::optional(MagnitudeKind::known) : std::nullopt;
  std::vector<CalendarEvent> events;
  for (const core::Sighting& s : found->sightings) {
    // The search's result can still hold unseen passes, so the query's visible_only is applied
    // here.
    if (query.search.visible_only && !s.visible) continue;
    events.push_back(sighting_event(s, e.name, e.elements.catalog_number, kind, *in.observer));
  }
  return calendar_response(fmt::format("Orvane: {} passes", e.name),
                           fmt::format("{} passes", e.name), std::move(events), query.choice,
                           *in.observer, (*in.clock)());
}

std::expected<CalendarQuery<TonightQuery>, HttpError> TonightCalendarRoute::read(
    std::string_view raw, const SearchInputs& in) {
  return with_choice(read_tonight_query(raw, (*in.clock)()), raw, in);
}

Response TonightCalendarRoute::answer(const Request&, const CalendarQuery<TonightQuery>& query,
                                      std::span<const core::TleEntry> entries,
                                      const SearchInputs& in, core::IndexRunner& runner) {
  const auto found =
      search_tonight(query.search, entries, *in.observer, *in.magnitudes, *in.catalogue, runner);
  if (!found) return found.error();
  // The rows point at sightings and index into `entries`, so `found` must stay alive, and the same
  // span must be used, until the events are built.
  const TonightRows shown = tonight_rows(query.search, found->window, entries, found->found);
  std::vector<CalendarEvent> events;
  for (const TonightRow& row : shown.rows) {
    const core::TleEntry& e = entries[row.entry];
    // The magnitudes may be fewer than the entries; an index past their end counts as no
    // magnitude. The two branches meet in a temporary optional, which the const reference keeps
    // alive.
    const auto& m =
        row.entry < found->magnitudes.size() ? found->magnitudes[row.entry] : std::nullopt;
    events.push_back(sighting_event(*row.sighting, e.name, e.elements.catalog_number,
                                    m ? std::optional(m->kind) : std::nullopt, *in.observer));
  }
  // The first ten characters are the UTC date of the window's start. For an observer five hours
  // behind UTC, a start at 20:00 local time already bears the next day's date.
  const std::string night = core::format_utc_z(query.search.from).substr(0, 10);
  return calendar_response(fmt::format("Orvane: visible passes from {}", night),
                           fmt::format("passes {}", night), std::move(events), query.choice,
                           *in.observer, (*in.clock)());
}

std::expected<CalendarQuery<TransitQuery>, HttpError> TransitCalendarRoute::read(
    std::string_view raw, const SearchInputs& in) {
  return with_choice(read_transit_query(raw), raw, in);
}

Response TransitCalendarRoute::answer(const Request& request,
                                      const CalendarQuery<TransitQuery>& query,
                                      std::span<const core::TleEntry> entries,
                                      const SearchInputs& in, core::IndexRunner& runner) {
  const auto found = search_transits(request.param("name"), query.search, entries, *in.observer,
                                     *in.clock, runner);
  if (!found) return found.error();
  const core::TleEntry& e = *found->entry;
  std::vector<CalendarEvent> events;
  for (const core::Transit& t : found->events)
    events.push_back(transit_event(t, e.name, e.elements.catalog_number, *in.observer));
  return calendar_response(fmt::format("Orvane: {} transits", e.name),
                           fmt::format("{} transits", e.name), std::move(events), query.choice,
                           *in.observer, (*in.clock)());
}

Response AllTransitsCalendarRoute::answer(const Request&, const CalendarQuery<TransitQuery>& query,
                                          std::span<const core::TleEntry> entries,
                                          const SearchInputs& in, core::IndexRunner& runner) {
  const auto found =
      search_all_transits(query.search, entries, *in.observer, *in.clock, runner, in.watched);
  if (!found) return found.error();
  // The rows are matched against the list the search reports having gone over, not against
  // `entries` directly, so that each event is paired with the right satellite.
  std::vector<TransitRow> rows = transit_rows(found->searched(entries), found->found);
  // The limit is applied before `at`, so `at` picks only among the rows that are kept here.
  if (rows.size() > query.search.limit) rows.resize(query.search.limit);
  std::vector<CalendarEvent> events;
  for (const TransitRow& row : rows)
    events.push_back(transit_event(*row.event, row.entry->name, row.entry->elements.catalog_number,
                                   *in.observer));
  return calendar_response("Orvane: transits of the Sun and the Moon", "transits",
                           std::move(events), query.choice, *in.observer, (*in.clock)());
}

}  // namespace orvane::app
