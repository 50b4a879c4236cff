#pragma once

// The sky publisher: one snapshot per tick, built under the TLE list's read lock and stored
// into the latest-snapshot cell. Clients never cause a computation.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "concurrency/atomic_value.hpp"
#include "elements/tle_list.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/stars.hpp"
#include "sky/snapshot.hpp"
#include "sky/snapshot_cell.hpp"

namespace orvane::app {

inline constexpr std::chrono::milliseconds SKY_PERIOD{3000};

// The observer can be replaced at run time (PUT /api/v1/observer); the publisher reads it
// once per tick.
using ObserverCell = AtomicValue<core::Observer>;

// What every snapshot is computed from.
struct SkyInputs {
  std::shared_ptr<const ObserverCell> observer;
  std::shared_ptr<const std::vector<core::Star>> stars;  // never changes after start-up
  TleListHandle tles;
};

struct SkyPublisherOptions {
  std::chrono::milliseconds period = SKY_PERIOD;
  UtcClock clock = core::utc_now;
};

// Ticks on a fixed schedule, the first at once; a late tick is followed at once by the ones it
// missed until the schedule is caught up. Each tick's lateness is logged at trace level as
// "sky tick" (lateness_ms). Returns only when a snapshot cannot be built (the clock reads
// before 1970): the report "clock" goes to the log, and the cell keeps its last snapshot.
boost::asio::awaitable<void> run_sky_publisher(SkyInputs inputs, SkySender out,
                                               SkyPublisherOptions options = {});

}  // namespace orvane::app
