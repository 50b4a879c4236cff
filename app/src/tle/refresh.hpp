#pragma once

// The task that keeps the TLE list fresh: download, parse, swap the whole list, then wait.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tle/fetch.hpp"
#include "tle/tle_list.hpp"

namespace orvane::app {

inline constexpr std::chrono::seconds TLE_REFRESH_INTERVAL{21600};

struct RefreshOptions {
  FetchOptions fetch;
  // Counted from the end of an attempt, whatever its outcome; no earlier retry, no back-off.
  std::chrono::milliseconds interval{TLE_REFRESH_INTERVAL};
  // A list kept from an earlier run: in place before anything reads the list, until a download
  // replaces it.
  std::vector<core::TleEntry> initial_entries;
  // The first attempt waits this long instead of starting at once (a kept list so young that
  // the service has nothing newer).
  std::chrono::milliseconds first_attempt_after{0};
  // Handed the text of every download that yielded element sets, to keep it.
  std::function<void(std::string_view text)> on_downloaded;
};

// Runs until the process ends (or the coroutine is cancelled): the first attempt at once,
// then one every interval. A failed attempt leaves the list as it was.
boost::asio::awaitable<void> run_tle_refresh(TleListHandle list, RefreshOptions options);
// The same with the service base from the environment and the standard interval.
boost::asio::awaitable<void> run_tle_refresh(TleListHandle list);

// Creates the empty list and starts run_tle_refresh on it as a detached task of `executor`
// (options unset: from the environment, every TLE_REFRESH_INTERVAL). An end of the task other
// than the runtime stopping is logged.
TleListHandle start_tle_refresh(const boost::asio::any_io_executor& executor,
                                std::optional<RefreshOptions> options);

// One attempt of the task: logs its outcome and swaps the list on success. True on success.
boost::asio::awaitable<bool> refresh_tles_once(
    const TleListHandle& list, const FetchOptions& options,
    const std::function<void(std::string_view text)>& on_downloaded = {});

// Replaces the whole list under the write lock; the old entries are freed after the lock is
// released, so readers queued behind the swap are not held up by it.
boost::asio::awaitable<void> replace_tles(const TleListHandle& list,
                                          std::vector<core::TleEntry> entries);

// The number of entries now, under the read lock.
boost::asio::awaitable<std::size_t> count_tles(const TleListHandle& list);

}  // namespace orvane::app
