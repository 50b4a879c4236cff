#pragma once

// GET /api/v1/subpoints — the point under every satellite of the list at one instant (now,
// or "utc"), and the Sun's, for the world map: one compact table, refreshed as often as the
// sky, so it is built from propagators kept between requests and split across the compute
// pool.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "api/utc_query.hpp"
#include "concurrency/compute_pool.hpp"
#include "elements/tle_list.hpp"
#include "http/message.hpp"
#include "orvane/core/index_runner.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "sky/snapshot.hpp"

namespace orvane::app {

// The propagators of the list as the last request found it: the list changes every few hours,
// the requests come every few seconds. One request at a time updates and reads them.
struct SubpointPropagators {
  std::mutex mutex;
  PreparedTleCache prepared;
};

// The 200 body for `jd` (the instant `at`): keys in byte order,
// {"columns":["norad_id","latitude_deg","longitude_deg","altitude_km","sunlit"],
//  "rows":[[25544,51.2,-0.3,418.2,1],...],"sun":{"latitude_deg","longitude_deg"},"utc"},
// degrees to 1e-3, kilometres to 0.1, sunlit as 1 or 0, rows in list order; a satellite the
// model cannot place is left out. `prepared[i]` belongs to `entries[i]`.
std::string subpoints_json(UtcInstant at, double jd, std::span<const core::TleEntry> entries,
                           std::span<const core::PreparedSatellite> prepared,
                           core::IndexRunner& runner);

// The whole answer: "utc" read as the sky at an instant reads it, optional (400 with the
// reason when bad), then the table from `propagators` brought up to date with `entries`.
Response subpoints_response(UtcInstant at, std::span<const core::TleEntry> entries,
                            SubpointPropagators& propagators, core::IndexRunner& runner);

// GET /api/v1/subpoints on the list, its read lock held while the table is built on `pool`.
net::awaitable<Response> get_subpoints(const Request& request, TleListHandle tles,
                                       std::shared_ptr<SubpointPropagators> propagators,
                                       const UtcClock* clock = &system_utc_clock(),
                                       ComputePool* pool = &ComputePool::shared());

}  // namespace orvane::app
