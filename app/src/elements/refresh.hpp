#pragma once

// The task that keeps the TLE list fresh: each wanted group and watched number downloaded in
// turn, the local file read when it changes, the answers merged by catalogue number, the
// whole list swapped, then wait.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elements/fetch.hpp"
#include "elements/satcat.hpp"
#include "elements/source_schedule.hpp"
#include "elements/tle_list.hpp"

namespace orvane::app {

inline constexpr std::chrono::seconds TLE_REFRESH_INTERVAL{21600};

// The first wait after a failure of the network, in seconds (1 to 3600), in place of a
// minute: for a local mirror that comes up soon after the program, and for tests.
inline constexpr std::string_view ELEMENT_RETRY_ENV = "ORVANE_ELEMENT_RETRY_S";
inline constexpr std::chrono::seconds ELEMENT_RETRY_DEFAULT{60};
// The value of ELEMENT_RETRY_ENV read: nullopt for anything but a whole number of 1 to 3600.
std::optional<std::chrono::seconds> read_element_retry(std::string_view text);
// From the environment; an invalid value is logged and the default used.
std::chrono::seconds element_retry_from_env();

struct RefreshOptions {
  FetchOptions fetch;
  // Counted from the end of a successful or refused attempt.
  std::chrono::milliseconds interval{TLE_REFRESH_INTERVAL};
  // After a failure of the network (or an answer without element sets) the next attempt comes
  // this much later, doubled after each further one in a row, never later than `interval`.
  std::chrono::milliseconds retry_first{ELEMENT_RETRY_DEFAULT};
  // The first attempt's delay: none, unless the list was seeded with element sets fresh
  // enough to wait with.
  std::chrono::milliseconds first_attempt_after{0};
  // Handed, after every round in which a download held element sets, the element service's
  // part of the list as OMM JSON with each record's groups (to keep it for offline use).
  std::function<void(std::string_view text)> on_downloaded;
  // How often the task looks for changed sources (the user's choice, the local file's size
  // and time) between downloads.
  std::chrono::milliseconds check_every{std::chrono::seconds(3)};
  // The satellite catalogue, asked after a successful download when a group is due, and the
  // table its answers go into (the program's is AppState::satcat).
  SatcatOptions satcat;
  std::shared_ptr<SatcatCell> satcat_cell = std::make_shared<SatcatCell>();

  ScheduleTiming timing() const { return {interval, retry_first}; }
};

// A local element file larger than this is refused (the largest catalogue is a few tens of
// megabytes as OMM JSON).
inline constexpr std::uintmax_t MAX_ELEMENTS_FILE_BYTES = std::uintmax_t{128} * 1024 * 1024;
// Names a local element file when the settings name none.
inline constexpr std::string_view ELEMENTS_FILE_ENV = "ORVANE_ELEMENTS_FILE";
std::optional<std::filesystem::path> elements_file_from_env();

// How long reading the local element file may take (a file on a stalled network disk costs
// one failed read, not the refresh task).
inline constexpr std::chrono::seconds ELEMENTS_FILE_READ_TIME{20};

// The element sets of a local file of TLE/3LE text or OMM JSON/CSV, listed as in the group
// "file"; the reason when it is not a regular file, is larger than MAX_ELEMENTS_FILE_BYTES,
// cannot be read within ELEMENTS_FILE_READ_TIME (or before `abort` is raised) or holds no
// element set. Opened without waiting and checked as opened: a FIFO or a device put at the
// path is refused, never waited on.
std::expected<std::vector<core::TleEntry>, std::string> read_elements_file(
    const std::filesystem::path& path, const std::atomic<bool>* abort = nullptr);

// The lists of several sources as one: an object in more than one is listed once, with the
// groups of all (in source order) and the most recent of its element sets.
std::vector<core::TleEntry> merge_element_lists(
    std::span<const std::vector<core::TleEntry>* const> lists);

// Runs until the process ends (or the coroutine is cancelled), asking for the list's sources
// (TleList::sources): each source's first attempt at once (or, for the sources a seeded list
// already holds, after first_attempt_after), then as SourceSchedule plans for that source;
// the sources due at one moment are asked one at a time. A source whose attempt fails keeps
// the element sets it gave before; a refusal puts every source off. A number the service does
// not know is asked again only after `interval`. The list's status follows every step.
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

// Replaces the whole list under the write lock; the old entries are freed after the lock is
// released, so readers queued behind the swap are not held up by it.
boost::asio::awaitable<void> replace_tles(const TleListHandle& list,
                                          std::vector<core::TleEntry> entries);

// The number of entries now, under the read lock.
boost::asio::awaitable<std::size_t> count_tles(const TleListHandle& list);

}  // namespace orvane::app
