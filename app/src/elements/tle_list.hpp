#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "concurrency/fair_rw_lock.hpp"
#include "orvane/core/sat/omm.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

// Where the element sets in the list came from.
enum class TleSource {
  none,      // nothing yet: no attempt has succeeded and nothing was seeded
  download,  // the last successful download
  kept,      // seeded at start-up (element sets kept from an earlier run) and not replaced yet
  file,      // the local element file's sets only: nothing downloaded yet, nothing kept
};

const char* to_string(TleSource source);

// What the list is made of. The user changes it while the program runs; the refresh task
// follows at its next check.
struct ElementSources {
  std::vector<std::string> groups{"visual"};  // the element service's groups, in this order
  std::vector<std::uint64_t> watch;           // single catalogue numbers
  std::optional<std::filesystem::path> file;  // a local file of element sets

  bool operator==(const ElementSources&) const = default;
};

// What a source of the list is: one of the element service's groups, one catalogue number
// asked for alone, or a local file.
enum class SourceKind { group, watch, file };

// "group", "watch" or "file".
const char* to_string(SourceKind kind);

// One group, watched number or file as the refresh task last dealt with it.
struct SourceStatus {
  using Time = std::chrono::system_clock::time_point;
  SourceKind kind = SourceKind::group;
  std::string name;  // the group, the catalogue number, the file's path
  std::optional<Time> last_attempt_utc;
  std::optional<Time> last_success_utc;
  std::optional<std::string> error;  // of the last attempt; none once one succeeds
  // The service does not know the number (or the group): asked again only after a full period.
  bool not_found = false;
  std::size_t count = 0;  // element sets it gives the list now, one per object
};

// How the refresh task is doing, for people asking why there are no satellites.
struct TleStatus {
  using Time = std::chrono::system_clock::time_point;
  TleSource source = TleSource::none;
  std::size_t count = 0;  // objects in the list (each has one element set)
  // The form the list's element sets came in (a kept list: the form it was kept in); none
  // while the list is empty.
  std::optional<core::ElementFormat> format;
  std::optional<Time> downloaded_utc;  // when the list's element sets were downloaded
  std::optional<Time> last_attempt_utc;
  std::optional<std::string> last_error;  // of the last attempt; none once one succeeds
  bool refused = false;                   // the last attempt was refused (403, 429)
  std::optional<Time> next_attempt_utc;
  std::vector<SourceStatus> sources;  // in the order of ElementSources
};

// The satellites everybody works from. The refresh task replaces `entries` as a whole under
// the write lock; the snapshot publisher, the pass search and the refresh endpoint read them
// under the read lock. Starts empty unless seeded before the refresh task starts.
struct TleList {
  FairRwLock lock;
  std::vector<core::TleEntry> entries;  // guarded by `lock`

  TleStatus status() const {
    std::lock_guard guard(status_mutex_);
    return status_;
  }
  template <class Change>
  void update_status(Change&& change) {
    std::lock_guard guard(status_mutex_);
    change(status_);
  }

  // The sources wanted now, and a number that changes with every set_sources.
  std::pair<ElementSources, std::uint64_t> sources() const {
    std::lock_guard guard(status_mutex_);
    return {sources_, sources_version_};
  }
  void set_sources(ElementSources sources) {
    std::lock_guard guard(status_mutex_);
    if (sources == sources_) return;
    sources_ = std::move(sources);
    ++sources_version_;
  }

 private:
  // Short and separate from `lock`, so the status answers while a swap waits for readers.
  mutable std::mutex status_mutex_;
  TleStatus status_;
  ElementSources sources_;
  std::uint64_t sources_version_ = 0;
};

using TleListHandle = std::shared_ptr<TleList>;

// Fills a list nobody shares yet (before the refresh task starts) with element sets kept from
// an earlier run; the status says "kept", with the time they were downloaded.
void seed_tle_list(TleList& list, std::vector<core::TleEntry> entries,
                   std::optional<TleStatus::Time> downloaded_utc,
                   std::optional<core::ElementFormat> format = std::nullopt);

}  // namespace orvane::app
