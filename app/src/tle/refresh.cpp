/*
 * Keeps a shared element list current: a coroutine that loops without end downloads the list,
 * swaps it in under the list's lock, records the outcome in the status and sleeps until the next
 * attempt. The length of that sleep depends on whether the attempt succeeded, failed or was
 * refused. A failed attempt leaves the entries as they were, so readers keep the previous list.
 * The list can be seeded with kept entries before the task is started.
 */
#include "tle/refresh.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "log/log.hpp"

namespace orvane::app {
namespace asio = boost::asio;
using std::chrono::milliseconds;

const char* to_string(TleSource source) {
  switch (source) {
    case TleSource::download:
      return "download";
    case TleSource::kept:
      return "kept";
    case TleSource::none:
      break;
  }
  return "none";
}

// Writes the entries without taking `list.lock`, unlike replace_tles, so call it before anything
// else uses the list. An empty vector gives source `none` and no format, whatever `format` says.
void seed_tle_list(TleList& list, std::vector<core::TleEntry> entries,
                   std::optional<TleStatus::Time> downloaded_utc,
                   std::optional<core::ElementFormat> format) {
  const std::size_t count = entries.size();
  list.entries = std::move(entries);
  list.update_status([&](TleStatus& s) {
    s.source = count > 0 ? TleSource::kept : TleSource::none;
    s.format = count > 0 ? format : std::nullopt;
    s.count = count;
    s.downloaded_utc = downloaded_utc;
  });
}

// The exclusive lock covers only a swap, so readers wait equally briefly for a short list and a
// long one.
asio::awaitable<void> replace_tles(const TleListHandle& list, std::vector<core::TleEntry> entries) {
  {
    auto guard = co_await list->lock.async_lock();
    list->entries.swap(entries);
  }
  // `entries` now holds the previous list and goes away here, outside the lock.
}

asio::awaitable<std::size_t> count_tles(const TleListHandle& list) {
  auto guard = co_await list->lock.async_lock_shared();
  co_return list->entries.size();
}

// A refusal waits at least the normal interval: with 6 h, a retry_after of 1 h still gives 6 h,
// while 24 h gives 24 h. Other failures need failures_in_a_row to be at least 1, since the
// subtraction below is unsigned. With a first wait of 60 s, the third failure in a row gives 2
// doublings and so 240 s, capped at the interval.
milliseconds next_refresh_delay(const RefreshOptions& options, const RefreshOutcome& outcome) {
  if (outcome.ok) return options.interval;
  if (outcome.refused) {
    const milliseconds asked = outcome.retry_after.value_or(std::chrono::seconds(0));
    return std::max(options.interval, asked);
  }
  // 1, 2, 4 ... times the first wait; past 2^20 the cap has long been reached anyway.
  const unsigned doublings = std::min(outcome.failures_in_a_row, 21u) - 1;
  const auto wait = options.retry_first * (std::int64_t{1} << doublings);
  return std::min(wait, options.interval);
}

// Returns nullopt on success, otherwise the failure. The arguments are references held across
// suspensions, so the caller must keep them alive until this completes; run_tle_refresh has them
// in its own frame.
asio::awaitable<std::optional<FetchFailure>> refresh_tles_once(
    const TleListHandle& list, const FetchOptions& options,
    const std::function<void(std::string_view text)>& on_downloaded) {
  const auto started = std::chrono::system_clock::now();
  list->update_status([&](TleStatus& s) {
    s.last_attempt_utc = started;
    s.next_attempt_utc = started;  // under way
  });
  FetchOptions fetch = options;  // named locals: see the g++ 12 note in concurrency/runtime.hpp
  std::function<void(std::string_view)> keep = on_downloaded;
  FetchResult result = co_await fetch_tles(std::move(fetch), std::move(keep));
  if (!result) {
    // Source, count, format and download time stay, since they still describe the list in place.
    list->update_status([&](TleStatus& s) {
      s.last_error = result.error().message;
      s.refused = result.error().kind == FetchFailure::Kind::refused;
    });
    co_return std::move(result.error());
  }
  // Read before the entries are moved out below.
  const std::size_t count = result->entries.size();
  const core::ElementFormat format = result->format;
  log::info("TLEs refreshed", {{"count", count}});
  co_await replace_tles(list, std::move(result->entries));
  // Comes after the swap, so the status doesn't announce a download before its entries are in
  // place. The download time is when the attempt began.
  list->update_status([&](TleStatus& s) {
    s.source = TleSource::download;
    s.format = format;
    s.count = count;
    s.downloaded_utc = started;
    s.last_error.reset();
    s.refused = false;
  });
  co_return std::nullopt;
}

// Takes both parameters by value because the spawned coroutine outlives its caller. Only an
// exception ends the loop, such as the one a cancelled timer wait throws.
asio::awaitable<void> run_tle_refresh(TleListHandle list, RefreshOptions options) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  if (options.first_attempt_after > milliseconds(0)) {
    list->update_status([&](TleStatus& s) {
      s.next_attempt_utc = std::chrono::system_clock::now() + options.first_attempt_after;
    });
    timer.expires_after(options.first_attempt_after);
    co_await timer.async_wait(asio::use_awaitable);
  }
  RefreshOutcome outcome;
  // A refusing service's words are logged once per run of refusals, not every six hours.
  std::optional<std::string> refusal_logged;
  for (;;) {
    std::optional<FetchFailure> failure =
        co_await refresh_tles_once(list, options.fetch, options.on_downloaded);
    outcome.ok = !failure;
    outcome.refused = failure && failure->kind == FetchFailure::Kind::refused;
    outcome.retry_after = failure ? failure->retry_after : std::nullopt;
    // A refusal also resets the count: after two failures and a refusal, the next failure counts
    // as 1 and waits only the first delay.
    outcome.failures_in_a_row = failure && !outcome.refused ? outcome.failures_in_a_row + 1 : 0;
    const milliseconds delay = next_refresh_delay(options, outcome);
    list->update_status(
        [&](TleStatus& s) { s.next_attempt_utc = std::chrono::system_clock::now() + delay; });

    if (failure) {
      const double next_in_s = static_cast<double>(delay.count()) / 1000.0;
      // A refusal with different words is logged in full again; repeated words get the shorter
      // entry below.
      if (outcome.refused && refusal_logged != failure->service_text) {
        log::error("TLE fetch failed", {{"error", failure->message},
                                        {"service_text", failure->service_text},
                                        {"next_attempt_in_s", next_in_s}});
        refusal_logged = failure->service_text;
      } else {
        log::error("TLE fetch failed",
                   {{"error", failure->message}, {"next_attempt_in_s", next_in_s}});
      }
    }
    if (!outcome.refused) refusal_logged.reset();
    // The catalogue's sizes follow a good download, when a group is due (at most weekly).
    if (!failure) co_await refresh_satcat(list->satcat, options.fetch, options.satcat);

    timer.expires_after(delay);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> run_tle_refresh(TleListHandle list) {
  // A named local: see the g++ 12 note in concurrency/runtime.hpp.
  RefreshOptions options{fetch_options_from_env(), TLE_REFRESH_INTERVAL};
  co_await run_tle_refresh(std::move(list), std::move(options));
}

// Without options, the settings come from the environment. An exception that escapes the task ends
// refreshing for good, so the handler logs it.
void start_tle_refresh(const asio::any_io_executor& executor, TleListHandle list,
                       std::optional<RefreshOptions> options) {
  if (!options) options = RefreshOptions{fetch_options_from_env(), TLE_REFRESH_INTERVAL};
  asio::co_spawn(executor, run_tle_refresh(std::move(list), std::move(*options)),
                 [](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const boost::system::system_error& error) {
                     if (error.code() == asio::error::operation_aborted)
                       return;  // the runtime is stopping
                     log::error("TLE refresh task ended", {{"error", error.what()}});
                   } catch (const std::exception& error) {
                     log::error("TLE refresh task ended", {{"error", error.what()}});
                   }
                 });
}

// The returned list is empty until the first download succeeds. The task holds its own handle, so
// the caller may drop this one.
TleListHandle start_tle_refresh(const asio::any_io_executor& executor,
                                std::optional<RefreshOptions> options) {
  auto list = std::make_shared<TleList>();
  start_tle_refresh(executor, list, std::move(options));
  return list;
}

}  // namespace orvane::app
