/*
 * Finds and writes the coming night's visible passes for a whole list of satellites. A query is
 * read into numbers and a start instant, the Sun's altitude fixes the window, and the search fills
 * one vector of sightings per entry, so entries, magnitudes and found sightings are matched by
 * index throughout. The choice of rows is made by one function that runs twice: during an outline
 * search, to learn which sightings need completing, and again when the JSON is written. Both runs
 * must pick the same rows, or an outline would be written as if it were complete.
 */
#include "api/tonight.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "api/answers.hpp"
#include "api/query.hpp"
#include "api/wire.hpp"
#include "json/writer.hpp"
#include "orvane/core/night.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::app {
namespace {

// Passes are searched this far past the window's end, so that one under way at the end (whose
// visible stretch can lie before it) is found whole, as the sightings endpoint finds it.
constexpr double search_margin_days = 2.0 / core::hours_per_day;

}  // namespace

// The raw text is read in turn by the sightings rules, the fields of this endpoint and the rules
// for `utc`. The first failure returns at once, so this order decides which reason a query with
// several mistakes is given.
std::expected<TonightQuery, HttpError> read_tonight_query(std::string_view raw_query,
                                                          UtcInstant now) {
  const auto sightings = read_sighting_query(raw_query);
  if (!sightings) return std::unexpected(sightings.error());
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  // `from` starts as `now` only to fill the struct; the instant read from the query replaces it
  // before the return.
  TonightQuery q{*sightings, std::nullopt, std::nullopt, tonight_default_limit, now};
  std::optional<double> limit;
  const auto fields = read_query_fields(
      *pairs,
      {number_field("hours", q.hours), number_field("max_mag", q.max_mag), limit_field(limit)});
  if (!fields) return std::unexpected(fields.error());
  // hours=0.2 becomes 1 and hours=500 becomes 240. An absent value stays absent, because
  // tonight_window takes that as "to the end of the night".
  if (q.hours) q.hours = std::clamp(*q.hours, 1.0, tonight_max_hours);
  q.limit = list_limit(limit, tonight_default_limit, tonight_max_limit);
  const auto from = read_utc_query(raw_query, now, UtcParam::optional);
  if (!from) return std::unexpected(from.error());
  q.from = *from;
  return q;
}

std::expected<TonightWindow, core::EphemerisError> tonight_window(const core::Observer& observer,
                                                                  double from_jd,
                                                                  std::optional<double> hours,
                                                                  double sun_alt_deg) {
  // Julian dates count days: hours=6 ends the window 0.25 after `from_jd`, and without `hours` the
  // Sun is followed for 10 days.
  const double until = from_jd + (hours ? *hours : tonight_max_hours) / core::hours_per_day;
  const auto dark = core::dark_stretch(observer, from_jd, until, sun_alt_deg);
  if (!dark) return std::unexpected(dark.error());
  // A length that was asked for is kept whatever the Sun does; the dark stretch only sets the
  // flag.
  if (hours) return TonightWindow{from_jd, until, dark->begin_jd.has_value()};
  if (!dark->begin_jd) return TonightWindow{from_jd, until, false};
  // The window starts at `from_jd`, not at nightfall: asked at noon, with dark from 20:00 to
  // 04:00, it runs from noon to 04:00. A dark stretch without an end inside the search runs to
  // `until`.
  return TonightWindow{from_jd, dark->end_jd.value_or(until), true};
}

std::vector<std::optional<MagnitudeChoice>> tonight_magnitudes(
    std::span<const core::TleEntry> entries, const StandardMagnitudes& known,
    const SatcatTable& catalogue) {
  std::vector<std::optional<MagnitudeChoice>> out;
  out.reserve(entries.size());
  for (const core::TleEntry& e : entries) {
    const std::uint64_t number = e.elements.catalog_number;
    std::optional<double> rcs;
    if (const auto it = catalogue.rcs_m2.find(number); it != catalogue.rcs_m2.end())
      rcs = it->second;
    // A slot is pushed even when no magnitude is found, so that `out[i]` keeps belonging to
    // `entries[i]`.
    out.push_back(choose_magnitude(known.find(number), rcs));
  }
  return out;
}

TonightRows tonight_rows(const TonightQuery& query, const TonightWindow& window,
                         std::span<const core::TleEntry> entries,
                         const std::vector<std::vector<core::Sighting>>& found) {
  std::vector<TonightRow> rows;
  // `found` is empty when the night was not searched, which gives no rows and a total of 0.
  for (std::size_t i = 0; i < found.size() && i < entries.size(); ++i) {
    for (const core::Sighting& s : found[i]) {
      // A stretch that begins exactly at the window's end is left out; one that begins before it
      // stays, even if it ends later. Written as a negated "less than", the test also drops a
      // start that is not a number.
      if (!s.visible || !(s.visible_start_jd < window.to_jd)) continue;
      // With a cut, a sighting of unknown brightness is dropped too. For max_mag=3, 3.04 rounds to
      // 3.0 and passes, while 3.06 rounds to 3.1 and does not.
      if (query.max_mag) {
        // Compared as written, so a pass shown as 3.0 passes max_mag=3.
        if (!s.brightest_magnitude || round_to(*s.brightest_magnitude, 10.0) > *query.max_mag)
          continue;
      }
      // The row points into `found`, so the inner vectors must neither grow nor be destroyed while
      // rows are in use.
      rows.push_back({&s, i});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TonightRow& a, const TonightRow& b) {
    return a.sighting->visible_start_jd < b.sighting->visible_start_jd;
  });
  // A cut list says so, with how many passes there were: the page can say "first 200 of 1,870".
  const std::size_t total = rows.size();
  // Cutting after the sort keeps the earliest passes, and `total` has to be read before it.
  if (rows.size() > query.limit) rows.resize(query.limit);
  return {std::move(rows), total};
}

std::string tonight_json(const TonightQuery& query, const TonightWindow& window,
                         std::span<const core::TleEntry> entries,
                         std::span<const std::optional<MagnitudeChoice>> magnitudes,
                         const std::vector<std::vector<core::Sighting>>& found) {
  using Row = TonightRow;
  const auto [rows, total] = tonight_rows(query, window, entries, found);

  std::string out;
  std::size_t points = 0;
  for (const Row& r : rows) points += r.sighting->track.size();
  // An estimate to spare reallocations, not a bound: 10 rows with 500 track points between them
  // reserve 200 + 6000 + 16000 = 22200 bytes.
  out.reserve(200 + rows.size() * 600 + points * 32);
  json::JsonWriter w(out);
  w.begin_object();
  // The instant asked for, cut to the second (its Julian date can read a hair earlier).
  w.member("from_utc", core::format_utc_z(query.from));
  w.member("min_alt_deg", query.sightings.pass.min_peak_alt_deg);
  w.key("sightings").begin_array();
  for (const Row& r : rows) {
    const core::TleEntry& e = entries[r.entry];
    // A span shorter than the list gives no kind instead of a read past its end. The conditional
    // yields a temporary, whose life the reference extends to the end of the loop body.
    const auto& m = r.entry < magnitudes.size() ? magnitudes[r.entry] : std::nullopt;
    const SightingLabels labels{
        e.name, e.elements.catalog_number,
        m ? std::optional<std::string_view>(to_string(m->kind)) : std::nullopt};
    write_sighting(w, *r.sighting, &labels);
  }
  w.end_array();
  w.member("sun_alt_deg", query.sightings.sun_alt_deg);
  w.member("to_utc", core::format_utc_seconds(window.to_jd));
  // Keys stand in byte order, and '_' sorts before 't', so "total" follows "to_utc".
  if (total > rows.size()) {
    w.member("total", static_cast<std::uint64_t>(total));
    w.member("truncated", true);
  }
  w.end_object();
  return out;
}

std::expected<TonightFound, Response> search_tonight(const TonightQuery& query,
                                                     std::span<const core::TleEntry> entries,
                                                     const core::Observer& observer,
                                                     const StandardMagnitudes& known,
                                                     const SatcatTable& catalogue,
                                                     core::IndexRunner& runner) {
  const auto from = core::julian_date_of(query.from);
  if (!from) {
    return std::unexpected(error_response(
        {http::status::bad_request, "`utc` lies before 1970, where no passes are computed"}));
  }
  const auto dark = tonight_window(observer, *from, query.hours, query.sightings.sun_alt_deg);
  if (!dark) {
    return std::unexpected(
        error_response({http::status::bad_request, std::string("no night is computed for `utc`: ") +
                                                       std::string(dark.error().message)}));
  }
  // `found` starts empty and stays so for a sky that does not get dark; the answer then has an
  // empty list, not an error.
  TonightFound out{*dark, tonight_magnitudes(entries, known, catalogue), {}};
  const TonightWindow& window = out.window;
  // A sky that never gets dark shows nothing: no need to look.
  if (window.dark) {
    // The search takes bare numbers, so the kind is left behind here; the index still matches the
    // entry.
    std::vector<std::optional<double>> standard(out.magnitudes.size());
    for (std::size_t i = 0; i < out.magnitudes.size(); ++i)
      if (out.magnitudes[i]) standard[i] = out.magnitudes[i]->standard_magnitude;
    // An eight-hour window is searched for ten hours. Sightings that begin in the two extra hours
    // are dropped later by tonight_rows.
    const double days = window.to_jd - window.from_jd + search_margin_days;
    // Without a brightness cut the rows are chosen by their visible stretch alone: only the
    // rows shown are worked out in full.
    const auto detail = query.max_mag ? core::SightingDetail::full : core::SightingDetail::outline;
    out.found = core::predict_visible_sightings_each(entries, standard, observer, window.from_jd,
                                                     days, query.sightings.pass.min_peak_alt_deg,
                                                     query.sightings.sun_alt_deg, runner, detail);
    if (detail == core::SightingDetail::outline) {
      const TonightRows shown = tonight_rows(query, window, entries, out.found);
      // Each row points to a different sighting, so the tasks write to separate elements and can
      // run side by side without a lock. They must not change the size of any vector, since the
      // other rows point into them.
      auto complete = [&](std::size_t k) {
        const TonightRow& row = shown.rows[k];
        std::vector<core::Sighting>& own = out.found[row.entry];
        const core::SightingRules rules{query.sightings.pass.min_peak_alt_deg,
                                        query.sightings.sun_alt_deg, standard[row.entry]};
        // The row's pointer is const, so its distance from the start of the entry's vector gives
        // the index of the element to change: a pointer to the third sighting gives 2. The rules
        // repeat the altitudes and magnitude of the search, so that both steps judge a pass alike.
        core::complete_sighting(entries[row.entry].elements, observer, rules,
                                own[static_cast<std::size_t>(row.sighting - own.data())]);
      };
      // `complete` refers to locals of this block, so the run has to be over before the block
      // ends.
      runner.run(shown.rows.size(), core::IndexTask(complete));
    }
  }
  return out;
}

Response tonight_response(const TonightQuery& query, std::span<const core::TleEntry> entries,
                          const core::Observer& observer, const StandardMagnitudes& known,
                          const SatcatTable& catalogue, core::IndexRunner& runner) {
  const auto found = search_tonight(query, entries, observer, known, catalogue, runner);
  if (!found) return found.error();
  // The same `query`, `entries` and window go in as in the search, which is what makes the second
  // choice of rows match the first.
  return json_response(
      tonight_json(query, found->window, entries, found->magnitudes, found->found));
}

}  // namespace orvane::app
