#include "sky/publisher.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "log/log.hpp"

namespace orvane::app {

namespace net = boost::asio;

namespace {

// One tick's work, kept out of the coroutine so that its frame holds nothing but the timer and
// the schedule across a suspension. False when no snapshot can be built.
bool build_and_publish(const SkyInputs& inputs, const SkySender& out, PreparedTleCache& prepared,
                       const UtcClock& clock) {
  std::span<const core::Star> stars;
  if (inputs.stars) stars = *inputs.stars;
  const std::span<const core::TleEntry> tles = inputs.tles->entries;
  const std::shared_ptr<const core::Observer> observer = inputs.observer->load();
  auto sky = build_sky_state(*observer, stars, tles, prepared, clock);
  if (!sky) {
    // Nothing sensible can be computed for a clock before 1970. The cell keeps the last
    // snapshot, and open streams carry on with keep-alives only.
    log::error(sky.error(),
               {{"error", "the system clock reads before 1970-01-01; the sky publisher stops"}});
    return false;
  }
  // A snapshot handed back means nobody can read it any more; it is simply dropped.
  out.publish(publish_form(std::move(*sky)));
  return true;
}

void log_lateness(std::chrono::steady_clock::time_point due) {
  if (!log::enabled(log::Level::trace, log::app_target)) return;
  const double lateness_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count();
  log::event(log::Level::trace, log::app_target, "sky tick", {{"lateness_ms", lateness_ms}});
}

}  // namespace

net::awaitable<void> run_sky_publisher(SkyInputs inputs, SkySender out,
                                       SkyPublisherOptions options) {
  const auto executor = co_await net::this_coro::executor;
  net::steady_timer timer(executor);
  auto prepared = std::make_unique<PreparedTleCache>();

  // A fixed schedule: each tick is due one period after the previous one was due, not after
  // it ran, so a slow build makes the next tick fire at once instead of shifting the schedule.
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    timer.expires_at(due);
    co_await timer.async_wait(net::use_awaitable);
    log_lateness(due);
    due += options.period;

    // The read lock is held across the build and the publish, so a refresh cannot swap the
    // list in the middle of a snapshot; the cell's own lock is only ever taken inside it.
    auto tles_guard = co_await inputs.tles->lock.async_lock_shared();
    const bool published = build_and_publish(inputs, out, *prepared, options.clock);
    if (!published) co_return;
  }
}

}  // namespace orvane::app
