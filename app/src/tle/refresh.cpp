#include "tle/refresh.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "log/log.hpp"

namespace orvane::app {
namespace asio = boost::asio;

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

asio::awaitable<bool> refresh_tles_once(
    const TleListHandle& list, const FetchOptions& options,
    const std::function<void(std::string_view text)>& on_downloaded) {
  FetchTextResult text = co_await fetch_element_text(options);
  if (!text) {
    log::error("TLE fetch failed", {{"error", text.error()}});
    co_return false;
  }
  std::vector<core::TleEntry> entries = core::parse_tle_text(*text);
  log::info("TLEs refreshed", {{"count", entries.size()}});
  if (on_downloaded && !entries.empty()) on_downloaded(*text);
  co_await replace_tles(list, std::move(entries));
  co_return true;
}

asio::awaitable<void> run_tle_refresh(TleListHandle list, RefreshOptions options) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  if (options.first_attempt_after.count() > 0) {
    log::info(
        "TLE download skipped: the kept list is recent",
        {{"next_in_s",
          std::chrono::duration_cast<std::chrono::seconds>(options.first_attempt_after).count()}});
    timer.expires_after(options.first_attempt_after);
    co_await timer.async_wait(asio::use_awaitable);
  }
  for (;;) {
    co_await refresh_tles_once(list, options.fetch, options.on_downloaded);
    timer.expires_after(options.interval);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<void> run_tle_refresh(TleListHandle list) {
  // A named local: see the g++ 12 note in concurrency/runtime.hpp.
  RefreshOptions options{fetch_options_from_env(), TLE_REFRESH_INTERVAL};
  co_await run_tle_refresh(std::move(list), std::move(options));
}

TleListHandle start_tle_refresh(const asio::any_io_executor& executor,
                                std::optional<RefreshOptions> options) {
  auto list = std::make_shared<TleList>();
  if (!options) options = RefreshOptions{fetch_options_from_env(), TLE_REFRESH_INTERVAL};
  // Nobody holds the list yet: no lock needed.
  list->entries = std::move(options->initial_entries);
  asio::co_spawn(executor, run_tle_refresh(list, std::move(*options)), [](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const boost::system::system_error& error) {
      if (error.code() == asio::error::operation_aborted) return;  // the runtime is stopping
      log::error("TLE refresh task ended", {{"error", error.what()}});
    } catch (const std::exception& error) {
      log::error("TLE refresh task ended", {{"error", error.what()}});
    }
  });
  return list;
}

}  // namespace orvane::app
