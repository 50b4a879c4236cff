/*
 * Reads the settings of a pass search, runs it for one satellite and writes the result.
 * read_pass_query yields limits already held in range; passes_response resolves the name, takes
 * the present instant from the clock and hands both to the prediction together with the caller's
 * runner. The passes go into the body in the order the prediction returned them.
 */
#include "api/passes.hpp"

#include <algorithm>

#include "api/answers.hpp"
#include "api/wire.hpp"
#include "json/writer.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

constexpr double min_days = 1.0;
constexpr double max_days = 30.0;

}  // namespace

std::expected<PassQuery, HttpError> read_pass_query(std::string_view raw_query) {
  const auto pairs = read_query(raw_query);
  if (!pairs) return std::unexpected(pairs.error());
  return read_pass_query(*pairs);
}

// Keys that are absent leave the defaults of PassQuery in place, so the caller gets a complete set
// of settings.
std::expected<PassQuery, HttpError> read_pass_query(const QueryPairs& pairs) {
  std::optional<double> days;
  std::optional<double> min_alt;
  const auto read =
      read_query_fields(pairs, {number_field("days", days), number_field("min_alt", min_alt)});
  if (!read) return std::unexpected(read.error());

  PassQuery q;
  // Out-of-range numbers are moved, not refused: 0.2 days becomes 1 and 90 becomes 30, while a
  // min_alt of -5 becomes 0.
  if (days) q.days = std::clamp(*days, min_days, max_days);
  if (min_alt) q.min_peak_alt_deg = std::max(*min_alt, 0.0);
  return q;
}

std::string passes_json(const PassQuery& query, std::string_view observer_name,
                        std::string_view satellite, const std::vector<core::Pass>& passes) {
  std::string out;
  out.reserve(160 + passes.size() * 200);
  json::JsonWriter w(out);
  w.begin_object();
  // The settings written are those after clamping, so a client that asked for 90 days can see that
  // 30 were searched.
  w.member("days", query.days);
  w.member("min_peak_alt_deg", query.min_peak_alt_deg);
  w.member("observer", observer_name);
  w.key("passes").begin_array();
  for (const core::Pass& p : passes) {
    w.begin_object();
    write_pass_members(w, p);
    w.end_object();
  }
  w.end_array();
  w.member("satellite", satellite);
  w.end_object();
  return out;
}

Response passes_response(std::string_view name, const PassQuery& query,
                         std::span<const core::TleEntry> entries, const core::Observer& observer,
                         const UtcClock& clock, core::IndexRunner& runner) {
  const auto found = named_satellite(entries, name);
  if (!found) return found.error();
  const core::TleEntry* entry = *found;
  const auto now = core::julian_date_of(clock());
  // The instant comes from the server's clock, not from the request, so a failure here is not
  // answered as a bad query, as the ground track does with its `utc`.
  if (!now) return clock_failure_response(now.error());
  const auto passes = core::predict_passes(entry->elements, observer, *now, query.days,
                                           query.min_peak_alt_deg, runner);
  // Uses the entry's own name, so a request by catalogue number still learns which satellite it
  // got.
  return json_response(passes_json(query, observer.name, entry->name, passes));
}

}  // namespace orvane::app
