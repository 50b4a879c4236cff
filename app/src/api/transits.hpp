#pragma once

// GET /api/v1/transits/:name — when one satellite (by name or catalogue number) crosses the
// Sun or the Moon as seen from near the observer, with the centre line to stand on.
// GET /api/v1/transits — the same for every satellite in the list.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/passes.hpp"
#include "api/search_route.hpp"
#include "http/message.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/sat/transits.hpp"

namespace orvane::app {

inline constexpr std::size_t transit_default_limit = 200;
inline constexpr std::size_t transit_max_limit = 2000;

// Which satellites the whole list's search looks at: all of them, or those the user watches
// (asked for by number) and the element service's bright ones (group "visual") — with a
// catalogue of thousands, the search over all of them takes minutes.
enum class TransitScope { all, watched };

struct TransitQuery {
  double days = 14.0;                         // the pass endpoint's "days"
  double max_km = 30.0;                       // how far away the centre line may pass
  std::size_t limit = transit_default_limit;  // events written at most
  TransitScope scope = TransitScope::all;
};

// The farthest centre line asked for is cut to this: further ones are of no use to anyone
// planning a drive, and each extra kilometre widens the search.
inline constexpr double max_transit_reach_km = 500.0;

// "days" read as the pass endpoint reads it (with its other key, "min_alt", checked the same
// way and otherwise ignored); "max_km" (default 30) a number clamped into [0, 500], NaN as
// the default; "limit" as the night's list of sightings reads it (default 200, clamped into
// [1, 2000]); "satellites" "all" (the default) or "watched". Any of them given twice, or not of
// its form, is a 400 with the reason.
std::expected<TransitQuery, HttpError> read_transit_query(std::string_view raw_query);

// The body of one satellite's answer, and of the whole list's (each event then names its
// satellite; `found[i]` holds the events of `entries[i]`). Keys in byte order. At most
// `query.limit` events, the first in time; a list cut there says "total" (how many were found)
// and "truncated": true, a whole one neither. The whole list's answer to "satellites=watched"
// says so ("satellites": "watched") and how many satellites it searched ("searched").
std::string transits_json(const TransitQuery& query, std::string_view observer_name,
                          const core::TleEntry& entry, const std::vector<core::Transit>& events);
std::string all_transits_json(const TransitQuery& query, std::string_view observer_name,
                              std::span<const core::TleEntry> entries,
                              const std::vector<std::vector<core::Transit>>& found);

// Every event of the whole list with its satellite, in time order; the list's order among
// simultaneous ones.
struct TransitRow {
  const core::Transit* event;
  const core::TleEntry* entry;
};
std::vector<TransitRow> transit_rows(std::span<const core::TleEntry> entries,
                                     const std::vector<std::vector<core::Transit>>& found);

// The searches the JSON answers and the calendar share, against the entries of the TLE list
// (read-locked by the caller): one satellite's events, or each entry's; or the refusal (404 as
// the pass endpoint, 500 for a clock before 1970).
struct SatelliteTransits {
  const core::TleEntry* entry = nullptr;
  std::vector<core::Transit> events;
};
std::expected<SatelliteTransits, Response> search_transits(
    std::string_view name, const TransitQuery& query, std::span<const core::TleEntry> entries,
    const core::Observer& observer, const UtcClock& clock, core::IndexRunner& runner);
// The whole list's: the entries searched are all of them, or, for "satellites=watched", the
// ones watched_entries chooses, kept here; `found[i]` holds the events of `searched(...)[i]`.
struct ListTransits {
  bool narrowed = false;
  std::vector<core::TleEntry> chosen;
  std::vector<std::vector<core::Transit>> found;
  std::span<const core::TleEntry> searched(std::span<const core::TleEntry> all) const {
    return narrowed ? std::span<const core::TleEntry>(chosen) : all;
  }
};
std::expected<ListTransits, Response> search_all_transits(
    const TransitQuery& query, std::span<const core::TleEntry> entries,
    const core::Observer& observer, const UtcClock& clock, core::IndexRunner& runner,
    std::span<const std::uint64_t> watched = {});

// The answers against the entries of the TLE list, which the caller keeps read-locked: 404 as
// the pass endpoint for an unknown satellite, else the search from the clock's present
// instant. A clock before 1970 gets a 500 with the reason. `watched` holds the catalogue
// numbers the user watches (for "satellites=watched").
Response transits_response(std::string_view name, const TransitQuery& query,
                           std::span<const core::TleEntry> entries, const core::Observer& observer,
                           const UtcClock& clock, core::IndexRunner& runner);
Response all_transits_response(const TransitQuery& query, std::span<const core::TleEntry> entries,
                               const core::Observer& observer, const UtcClock& clock,
                               core::IndexRunner& runner,
                               std::span<const std::uint64_t> watched = {});

// The entries "satellites=watched" searches: those numbered in `watched` and those of the group
// "visual", in list order.
std::vector<core::TleEntry> watched_entries(std::span<const core::TleEntry> entries,
                                            std::span<const std::uint64_t> watched);

// GET /api/v1/transits/:name and GET /api/v1/transits, search routes (search_route.hpp).
struct TransitRoute {
  static std::expected<TransitQuery, HttpError> read(std::string_view raw, const SearchInputs&) {
    return read_transit_query(raw);
  }
  static Response answer(const Request& request, const TransitQuery& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner) {
    return transits_response(request.param("name"), query, entries, *in.observer, *in.clock,
                             runner);
  }
};

struct AllTransitsRoute {
  static constexpr ListHold hold = ListHold::copy;
  static std::expected<TransitQuery, HttpError> read(std::string_view raw, const SearchInputs&) {
    return read_transit_query(raw);
  }
  static Response answer(const Request&, const TransitQuery& query,
                         std::span<const core::TleEntry> entries, const SearchInputs& in,
                         core::IndexRunner& runner) {
    return all_transits_response(query, entries, *in.observer, *in.clock, runner, in.watched);
  }
};

}  // namespace orvane::app
