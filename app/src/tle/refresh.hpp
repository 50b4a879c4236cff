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
#include "tle/satcat.hpp"
#include "tle/tle_list.hpp"

namespace orvane::app {

inline constexpr std::chrono::seconds TLE_REFRESH_INTERVAL{21600};

struct RefreshOptions {
  FetchOptions fetch;
  // Counted from the end of a successful or refused attempt.
  std::chrono::milliseconds interval{TLE_REFRESH_INTERVAL};
  // After a failure of the network (or an answer without element sets) the next attempt comes
  // this much later, doubled after each further one in a row, never later than `interval`.
  std::chrono::milliseconds retry_first{std::chrono::minutes(1)};
  // The first attempt's delay: none, unless the list was seeded with element sets fresh
  // enough to wait with.
  std::chrono::milliseconds first_attempt_after{0};
  // Handed the text of every answer that held element sets (to keep it for offline use).
  std::function<void(std::string_view text)> on_downloaded;
  // The satellite catalogue, asked after a successful download when a group is due.
  SatcatOptions satcat;
};

// What the task plans the next attempt from.
struct RefreshOutcome {
  bool ok = false;
  bool refused = false;
  std::optional<std::chrono::seconds> retry_after;  // a refusal's Retry-After
  unsigned failures_in_a_row = 0;                   // network failures, this one included
};

// When the next attempt comes after this one: the regular interval after a success; after a
// refusal the regular interval or the service's Retry-After, whichever is later; after a
// network failure retry_first, 2 x retry_first, 4 x ..., capped at the interval.
std::chrono::milliseconds next_refresh_delay(const RefreshOptions& options,
                                             const RefreshOutcome& outcome);

// Runs until the process ends (or the coroutine is cancelled): the first attempt at once (or
// after first_attempt_after), then as next_refresh_delay says. A failed attempt leaves the
// list as it was. The list's status follows every step.
boost::asio::awaitable<void> run_tle_refresh(TleListHandle list, RefreshOptions options);
// The same with the service base from the environment and the standard interval.
boost::asio::awaitable<void> run_tle_refresh(TleListHandle list);

// Creates the empty list and starts run_tle_refresh on it as a detached task of `executor`
// (options unset: from the environment, every TLE_REFRESH_INTERVAL). An end of the task other
// than the runtime stopping is logged.
TleListHandle start_tle_refresh(const boost::asio::any_io_executor& executor,
                                std::optional<RefreshOptions> options);
// The same on a list made (and perhaps seeded, see seed_tle_list) by the caller.
void start_tle_refresh(const boost::asio::any_io_executor& executor, TleListHandle list,
                       std::optional<RefreshOptions> options);

// One attempt of the task: logs "TLEs refreshed" and swaps the list on success, and records
// the attempt in the list's status. The failure, if any: the task logs it together with the
// time of the next attempt.
boost::asio::awaitable<std::optional<FetchFailure>> refresh_tles_once(
    const TleListHandle& list, const FetchOptions& options,
    const std::function<void(std::string_view text)>& on_downloaded = {});

// Replaces the whole list under the write lock; the old entries are freed after the lock is
// released, so readers queued behind the swap are not held up by it.
boost::asio::awaitable<void> replace_tles(const TleListHandle& list,
                                          std::vector<core::TleEntry> entries);

// The number of entries now, under the read lock.
boost::asio::awaitable<std::size_t> count_tles(const TleListHandle& list);

}  // namespace orvane::app
