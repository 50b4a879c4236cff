#pragma once

// GET /api/v1/sky/at?utc=2026-12-16T21:04:12Z — the sky document of GET /api/v1/sky, computed
// afresh for another instant (within a month of now) with the current observer, stars and
// element sets. The live snapshot cell is never read or written: a planner looking at
// tomorrow's pass must not disturb what every stream client sees.

#include <span>
#include <vector>

#include "api/search_route.hpp"
#include "api/utc_query.hpp"
#include "concurrency/compute_pool.hpp"
#include "http/message.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/stars.hpp"
#include "sky/snapshot.hpp"

namespace orvane::app {

// The sorted document for `at`, its timestamp_utc being `at` itself.
Response sky_at_response(UtcInstant at, const core::Observer& observer,
                         std::span<const core::Star> stars,
                         std::span<const core::TleEntry> entries);

// GET /api/v1/sky/at, a search route (search_route.hpp): the read lock is held while the
// snapshot is built, as the publisher does, and building it (every star and satellite, some
// milliseconds) is a job of the compute pool.
struct SkyAtRoute {
  static std::expected<UtcInstant, HttpError> read(std::string_view raw, const SearchInputs& in) {
    return read_utc_query(raw, (*in.clock)(), UtcParam::required);
  }
  static Response answer(const Request&, UtcInstant at, std::span<const core::TleEntry> entries,
                         const SearchInputs& in, core::IndexRunner&) {
    return sky_at_response(at, *in.observer, *in.stars, entries);
  }
};

}  // namespace orvane::app
