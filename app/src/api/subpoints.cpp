/*
 * Builds the table of points under the satellites and the Sun for one instant, as JSON text. A
 * request's instant is read first; then, with the list at hand, the kept propagators are brought
 * up to date and the rows computed in chunks through the runner. The chunks are joined by index,
 * so the rows keep list order whichever chunk finishes first.
 */
#include "api/subpoints.hpp"

#include <algorithm>
#include <vector>

#include "api/compute.hpp"
#include "api/wire.hpp"
#include "json/writer.hpp"
#include "orvane/core/sat/ground.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

// Satellites per piece of work: large enough that handing it out costs nothing next to it,
// small enough that a dozen threads share 12,000 satellites evenly.
constexpr std::size_t chunk_size = 500;
// "[123456,-89.999,-179.999,35786.1,1]," is 36 bytes: the rows of a chunk fit without regrowing.
constexpr std::size_t row_bytes_max = 40;

void append_row(std::string& out, std::uint64_t norad_id, const core::SubPoint& p) {
  out += ",[";
  json::append_uint(out, norad_id);
  out += ',';
  json::append_double(out, round_to(p.latitude_deg, 1e3));
  out += ',';
  json::append_double(out, round_to(p.longitude_deg, 1e3));
  out += ',';
  json::append_double(out, round_to(p.altitude_km, 10.0));
  out += p.sunlit ? ",1]" : ",0]";
}

}  // namespace

std::string subpoints_json(UtcInstant at, double jd, std::span<const core::TleEntry> entries,
                           std::span<const core::PreparedSatellite> prepared,
                           core::IndexRunner& runner) {
  // The shorter length bounds the loops, so neither span is read past its end.
  const std::size_t n = std::min(entries.size(), prepared.size());
  // The Earth's rotation and the Sun's position depend on the instant alone, so they are computed
  // once and shared by all the rows.
  const core::EarthRotation turn = core::earth_rotation(jd);
  const core::Vec3 sun = core::sun_position_earth_fixed_km(jd);
  // Each chunk writes its own rows, every one led by a comma; the first comma goes at the end.
  std::vector<std::string> chunks((n + chunk_size - 1) / chunk_size);
  // Calls may run at the same time: each writes only its own string and otherwise reads shared
  // data, so they take no lock. With 1200 satellites there are 3 chunks, the last covering indexes
  // 1000 to 1199.
  auto fill = [&](std::size_t c) {
    std::string& out = chunks[c];
    const std::size_t first = c * chunk_size;
    const std::size_t last = std::min(n, first + chunk_size);
    out.reserve((last - first) * row_bytes_max);
    for (std::size_t i = first; i < last; ++i) {
      const auto p = core::sub_point_at(prepared[i], turn, sun, jd);
      // A satellite without a position adds no row, so a chunk can be empty and a row's index need
      // not match the list's.
      if (p) append_row(out, entries[i].elements.catalog_number, *p);
    }
  };
  // The joining below relies on every chunk being filled by the time this returns.
  runner.run(chunks.size(), fill);

  std::size_t rows_bytes = 0;
  for (const auto& c : chunks) rows_bytes += c.size();
  std::string out;
  out.reserve(rows_bytes + 200);
  out += R"({"columns":["norad_id","latitude_deg","longitude_deg","altitude_km","sunlit"],)";
  out += R"("rows":[)";
  bool first = true;
  for (const auto& c : chunks) {
    // An empty chunk must not clear `first`: the next one would then keep its leading comma and
    // the array would open with it.
    if (c.empty()) continue;
    out.append(c, first ? 1 : 0);
    first = false;
  }
  out += "],";
  const core::GroundPoint s = core::sub_solar_point(sun);
  out += R"("sun":{"latitude_deg":)";
  json::append_double(out, round_to(s.latitude_deg, 1e3));
  out += R"(,"longitude_deg":)";
  json::append_double(out, round_to(s.longitude_deg, 1e3));
  out += R"(},"utc":)";
  json::append_string(out, core::format_timestamp_utc(at));
  out += '}';
  return out;
}

Response subpoints_response(UtcInstant at, std::span<const core::TleEntry> entries,
                            SubpointPropagators& propagators, core::IndexRunner& runner) {
  const auto jd = core::julian_date_of(at);
  if (!jd) {
    return error_response(
        {http::status::bad_request, "`utc` lies before 1970, where no sub-point is computed"});
  }
  // Held until the text is finished, not just for the update, because the rows are computed from
  // what the update returned and another request could change it meanwhile.
  std::lock_guard guard(propagators.mutex);
  const auto prepared = propagators.prepared.update(entries);
  return json_response(subpoints_json(at, *jd, entries, prepared, runner));
}

net::awaitable<Response> get_subpoints(const Request& request, TleListHandle tles,
                                       std::shared_ptr<SubpointPropagators> propagators,
                                       const UtcClock* clock, ComputePool* pool) {
  auto read = [clock](std::string_view raw) {
    return read_utc_query(raw, (*clock)(), UtcParam::optional);
  };
  // The captured references point into this coroutine's frame, which lives on while the search is
  // awaited.
  auto answer = [&](UtcInstant at, std::span<const core::TleEntry> entries,
                    core::IndexRunner& runner) {
    return subpoints_response(at, entries, *propagators, runner);
  };
  Response done = co_await answer_on_compute(request, *tles, *pool, read, answer);
  co_return done;
}

}  // namespace orvane::app
