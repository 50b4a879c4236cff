#pragma once

// The pass and transit searches as calendar files: GET /api/v1/sightings/:name.ics,
// /api/v1/sightings.ics, /api/v1/transits/:name.ics and /api/v1/transits.ics answer what their
// JSON routes answer (the same query, read by the same readers, and the same search) as
// text/calendar, one VEVENT per pass or transit: DTSTART and DTEND in UTC, a UID that stays
// the same for the same pass, a summary ("ISS (ZARYA) visible, mag −2.3"), the observer as the
// location, where to look in the description, and an alarm some minutes before.
//
// Two keys of their own, read after the JSON route's:
//   at           an instant (as `utc` is read): only the events under way then — a pass from
//                its rise to its set, a transit the second of its closest approach, give or
//                take two seconds — so that one row of a list becomes a calendar file of its
//                own. A pass is best named by its set: a pass already up when the search
//                starts has its rise put at that start, so a later search moves it.
//   alarm_min    the alarm's lead in whole minutes, clamped into [0, 1440]; without it, the
//                pass alerts' own lead (the settings' alerts.minutes_before)

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/search_route.hpp"
#include "api/sightings.hpp"
#include "api/tonight.hpp"
#include "api/transits.hpp"
#include "catalog/standard_magnitudes.hpp"
#include "http/message.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/sightings.hpp"
#include "orvane/core/sat/transits.hpp"

namespace orvane::app {

inline constexpr int max_calendar_alarm_min = 24 * 60;

struct CalendarChoice {
  std::optional<UtcInstant> at;
  int alarm_min = 0;
};

// "at" and "alarm_min" as above; either given twice, an instant that does not read, or a
// lead that is not a whole number is a 400 with the reason. Other keys are ignored.
std::expected<CalendarChoice, HttpError> read_calendar_choice(std::string_view raw_query,
                                                              int default_alarm_min);

// One event of a calendar.
struct CalendarEvent {
  std::string uid;
  double start_jd = 0.0;  // DTSTART and DTEND, cut to the second (DTEND at least a second on)
  double end_jd = 0.0;
  double from_jd = 0.0;  // what `at` is compared with, by the second
  double to_jd = 0.0;
  std::string summary;
  std::string description;
};

// A pass of a satellite: its visible stretch when it has one, else rise to set.
CalendarEvent sighting_event(const core::Sighting& s, std::string_view name, std::uint64_t norad_id,
                             std::optional<MagnitudeKind> magnitude_kind,
                             const core::Observer& observer);
// A transit or near miss of the Sun or the Moon.
CalendarEvent transit_event(const core::Transit& t, std::string_view name, std::uint64_t norad_id,
                            const core::Observer& observer);

// "Atlanta, GA (33.7490° N, 84.3880° W)": the observer as the events' LOCATION.
std::string observer_location(const core::Observer& observer);

// The VCALENDAR text: the events in the order given, each with its alarm, DTSTAMP `stamp`.
std::string calendar_text(std::string_view title, std::span<const CalendarEvent> events,
                          const core::Observer& observer, int alarm_min, UtcInstant stamp);

// The answer: the events `choice.at` keeps as a file named after `file_stem` (made safe), or
// 404 with the reason when none is left (a calendar holds at least one event).
Response calendar_response(std::string_view title, std::string_view file_stem,
                           std::vector<CalendarEvent> events, const CalendarChoice& choice,
                           const core::Observer& observer, UtcInstant stamp);

// A JSON route's query with the calendar's own keys.
template <class Query>
struct CalendarQuery {
  Query search;
  CalendarChoice choice;
};

// GET /api/v1/sightings/:name.ics
struct SightingCalendarRoute {
  static std::expected<CalendarQuery<SightingQuery>, HttpError> read(std::string_view raw,
                                                                     const SearchInputs& in);
  static Response answer(const Request& request, const CalendarQuery<SightingQuery>& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner);
};

// GET /api/v1/sightings.ics
struct TonightCalendarRoute {
  // As the JSON's: a search over every satellite works on a copy of the list.
  static constexpr ListHold hold = ListHold::copy;
  static std::expected<CalendarQuery<TonightQuery>, HttpError> read(std::string_view raw,
                                                                    const SearchInputs& in);
  static Response answer(const Request& request, const CalendarQuery<TonightQuery>& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner);
};

// GET /api/v1/transits/:name.ics
struct TransitCalendarRoute {
  static std::expected<CalendarQuery<TransitQuery>, HttpError> read(std::string_view raw,
                                                                    const SearchInputs& in);
  static Response answer(const Request& request, const CalendarQuery<TransitQuery>& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner);
};

// GET /api/v1/transits.ics: at most `limit` events, the first in time, as the JSON writes.
struct AllTransitsCalendarRoute {
  static constexpr ListHold hold = ListHold::copy;
  static std::expected<CalendarQuery<TransitQuery>, HttpError> read(std::string_view raw,
                                                                    const SearchInputs& in) {
    return TransitCalendarRoute::read(raw, in);
  }
  static Response answer(const Request& request, const CalendarQuery<TransitQuery>& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner);
};

}  // namespace orvane::app
