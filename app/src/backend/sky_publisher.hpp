#pragma once

// The sky publisher: one snapshot per tick, built under the TLE list's read lock and stored
// into the latest-snapshot cell. Clients never cause a computation.

#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "backend/app_state.hpp"
#include "backend/sky_snapshot.hpp"

namespace orvane::app {

inline constexpr std::chrono::milliseconds SKY_PERIOD{3000};

struct SkyPublisherOptions {
  std::chrono::milliseconds period = SKY_PERIOD;
  UtcClock clock = system_utc_now;
};

// Ticks on a fixed schedule, the first at once; a late tick is followed at once by the ones it
// missed until the schedule is caught up. Each tick's lateness is logged at trace level as
// "sky tick" (lateness_ms). Returns only when a snapshot cannot be built (the clock reads
// before 1970): the report "clock" goes to the log, and the cell keeps its last snapshot.
boost::asio::awaitable<void> run_sky_publisher(AppState state, SkyPublisherOptions options = {});

}  // namespace orvane::app
