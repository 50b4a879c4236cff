#include "backend/sky_publisher.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/log.hpp"

namespace orvane::app {

namespace net = boost::asio;

net::awaitable<void> run_sky_publisher(AppState state, SkyPublisherOptions options) {
  using Clock = std::chrono::steady_clock;
  const auto executor = co_await net::this_coro::executor;
  net::steady_timer timer(executor);
  PreparedTleCache prepared;
  const std::span<const core::Star> stars = state.stars ? std::span<const core::Star>(*state.stars)
                                                        : std::span<const core::Star>();

  // A fixed schedule: each tick is due one period after the previous one was due, not after
  // it ran, so a slow build makes the next tick fire at once instead of shifting the schedule.
  auto due = Clock::now();
  for (;;) {
    timer.expires_at(due);
    co_await timer.async_wait(net::use_awaitable);
    if (log::enabled(log::Level::trace, log::app_target)) {
      const double lateness_ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
      log::event(log::Level::trace, log::app_target, "sky tick", {{"lateness_ms", lateness_ms}});
    }
    due += options.period;

    // The read lock is held across the build and the publish, so a refresh cannot swap the
    // list in the middle of a snapshot; the cell's own lock is only ever taken inside it.
#if __has_include("tle/tle_list.hpp")
    auto tles_guard = co_await state.tles->lock.async_lock_shared();
    const std::span<const core::TleEntry> tles = state.tles->entries;
#else
    const std::span<const core::TleEntry> tles;
#endif
    const std::shared_ptr<const core::Observer> observer = state.observer->load();
    auto sky = build_sky_state(*observer, stars, tles, prepared.update(tles), options.clock);
    if (!sky) {
      // Nothing sensible can be computed for a clock before 1970. The cell keeps the last
      // snapshot, and open streams carry on with keep-alives only.
      log::error(sky.error(), {{"error", "the system clock reads before 1970-01-01; the sky publisher stops"}});
      co_return;
    }
    // A snapshot handed back means nobody can read it any more; it is simply dropped.
    state.sky_tx.publish(publish_form(std::move(*sky)));
  }
}

}  // namespace orvane::app
