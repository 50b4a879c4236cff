#pragma once

// GET /api/v1/sightings — every visible pass of every satellite in the list, from now (or
// `utc`) to the end of the coming night, in the order their visible stretches begin: what can
// be seen tonight, with magnitudes known or estimated.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/search_route.hpp"
#include "api/sightings.hpp"
#include "api/utc_query.hpp"
#include "catalog/standard_magnitudes.hpp"
#include "elements/satcat.hpp"
#include "http/message.hpp"
#include "orvane/core/ephemeris.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/sightings.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

inline constexpr double tonight_max_hours = 240.0;
inline constexpr std::size_t tonight_default_limit = 200;
inline constexpr std::size_t tonight_max_limit = 2000;

struct TonightQuery {
  SightingQuery sightings;      // min_alt and sun_alt as the sightings endpoint reads them
  std::optional<double> hours;  // the window's length; none: to the end of the coming night
  std::optional<double> max_mag;
  std::size_t limit = tonight_default_limit;
  UtcInstant from;
};

// The sightings endpoint's keys and answers ("days" and "visible_only" are read and ignored),
// plus "hours" (a number clamped into [1, 240]), "max_mag" (a number), "limit" (a whole
// number clamped into [1, 2000]) and "utc" (the rules of utc_query.hpp; absent: `now`). Any of
// them given twice, or not of its form, is a 400 with the reason.
std::expected<TonightQuery, HttpError> read_tonight_query(std::string_view raw_query,
                                                          UtcInstant now);

// The stretch of time searched, UTC Julian dates.
struct TonightWindow {
  double from_jd = 0.0;
  double to_jd = 0.0;
  bool dark = false;  // whether the Sun is at or below the sky's limit at some instant of it
};

// With `hours`: that long from `from_jd`. Without: until the Sun next climbs above
// `sun_alt_deg` after having been at or below it (at `from_jd` or later), at most 240 hours;
// when it does not get down there within them, the whole 240 hours, not dark. The Sun is the
// one of the night's almanac (core::dark_stretch), so this night ends within a second of where
// GET /api/v1/night puts the twilight of that altitude. Fails only for an instant outside the
// leap-second table's reach.
std::expected<TonightWindow, core::EphemerisError> tonight_window(const core::Observer& observer,
                                                                  double from_jd,
                                                                  std::optional<double> hours,
                                                                  double sun_alt_deg);

// Each entry's standard magnitude: the known one (the user's over the shipped table), else the
// estimate from the catalogue's radar cross-section, else none.
std::vector<std::optional<MagnitudeChoice>> tonight_magnitudes(
    std::span<const core::TleEntry> entries, const StandardMagnitudes& known,
    const SatcatTable& catalogue);

// The 200 body: {from_utc, min_alt_deg, sightings, sun_alt_deg, to_utc}; each entry is a
// visible sighting as the sightings endpoint writes it, with ends_in_shadow, magnitude_kind,
// name and norad_id. `found[i]` holds the visible sightings of `entries[i]`, found with
// `magnitudes[i]`; only those whose visible stretch begins before the window's end and that
// pass max_mag are written, sorted by that beginning (list order among equal ones), at most
// `limit` of them. A list cut there ends with "total" (how many passed) and "truncated": true;
// a whole list has neither.
std::string tonight_json(const TonightQuery& query, const TonightWindow& window,
                         std::span<const core::TleEntry> entries,
                         std::span<const std::optional<MagnitudeChoice>> magnitudes,
                         const std::vector<std::vector<core::Sighting>>& found);

// The rows of the answer: each a visible sighting and the index of its entry. Only those whose
// visible stretch begins before the window's end and that pass max_mag, sorted by that
// beginning (list order among equal ones), at most `limit` of them; `total` counts them all.
struct TonightRow {
  const core::Sighting* sighting;
  std::size_t entry;
};
struct TonightRows {
  std::vector<TonightRow> rows;
  std::size_t total = 0;
};
TonightRows tonight_rows(const TonightQuery& query, const TonightWindow& window,
                         std::span<const core::TleEntry> entries,
                         const std::vector<std::vector<core::Sighting>>& found);

// What the night's search found: the window, each entry's magnitude and its visible sightings,
// those tonight_rows shows in full and the others possibly only in outline (their pass and
// visible stretch, core::SightingDetail::outline).
struct TonightFound {
  TonightWindow window;
  std::vector<std::optional<MagnitudeChoice>> magnitudes;
  std::vector<std::vector<core::Sighting>> found;
};

// The search against the entries of the TLE list, which the caller keeps read-locked, or the
// 400 that refuses its instant. The JSON answer and the calendar share it.
std::expected<TonightFound, Response> search_tonight(const TonightQuery& query,
                                                     std::span<const core::TleEntry> entries,
                                                     const core::Observer& observer,
                                                     const StandardMagnitudes& known,
                                                     const SatcatTable& catalogue,
                                                     core::IndexRunner& runner);

// The whole answer against the entries of the TLE list, which the caller keeps read-locked.
Response tonight_response(const TonightQuery& query, std::span<const core::TleEntry> entries,
                          const core::Observer& observer, const StandardMagnitudes& known,
                          const SatcatTable& catalogue, core::IndexRunner& runner);

// GET /api/v1/sightings, a search route (search_route.hpp), split across the satellites.
struct TonightRoute {
  static constexpr ListHold hold = ListHold::copy;
  static std::expected<TonightQuery, HttpError> read(std::string_view raw, const SearchInputs& in) {
    return read_tonight_query(raw, (*in.clock)());
  }
  static Response answer(const Request&, const TonightQuery& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner) {
    return tonight_response(query, entries, *in.observer, *in.magnitudes, *in.catalogue, runner);
  }
};

}  // namespace orvane::app
