#pragma once

// The refresh task's book of sources: every group, watched number and file met in this run,
// what each gives the list now and when each is due next. No sockets and no clock of its own:
// the task hands in the time and the outcome of each attempt, so the schedule can be tested
// with made-up instants.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elements/tle_list.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

// The waits the schedule plans with (see RefreshOptions).
struct ScheduleTiming {
  std::chrono::milliseconds interval;
  std::chrono::milliseconds retry_first;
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
std::chrono::milliseconds next_refresh_delay(const ScheduleTiming& timing,
                                             const RefreshOutcome& outcome);

// One group, watched number or file: what it gave the list last and when it is due.
struct ElementSource {
  using SteadyTime = std::chrono::steady_clock::time_point;
  SourceStatus status;
  std::uint64_t number = 0;  // the watched catalogue number
  std::string group;         // what its element sets are listed as in
  std::string query;         // empty for the file
  std::vector<core::TleEntry> entries;
  SteadyTime next_due{};
  unsigned failures_in_a_row = 0;
  bool refused = false;  // its last attempt was refused
  // The file's size and time when it was last read, so an unchanged file is not read again.
  std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> file_seen;
  std::optional<std::string> error_logged;

  bool from_service() const { return status.kind != SourceKind::file; }
};

class SourceSchedule {
 public:
  using SteadyTime = ElementSource::SteadyTime;

  explicit SourceSchedule(ScheduleTiming timing) : timing_(timing) {}

  // Makes `wanted` the sources in use, in its order. A source not met before is due at `now`;
  // a source dropped keeps what it had (and its schedule) in case it comes back. True when the
  // order of the sources in use changed.
  bool follow(const ElementSources& wanted, SteadyTime now);

  // Splits a seeded (kept) list among the service sources in use that hold part of it, so that
  // each keeps its part until its own download replaces it; those are due at `due`. Entries
  // listed in no group (read from text alone) belong to the first group. True when any did.
  bool seed(const std::vector<core::TleEntry>& seeded,
            std::optional<SourceStatus::Time> downloaded_utc, SteadyTime due);

  // The service sources in use that are due at `now`, and the files in use, in order.
  std::vector<ElementSource*> due(SteadyTime now);
  std::vector<ElementSource*> files();

  // The outcome of one download. A success takes its element sets (a watched number only its
  // own); a number or group the service does not know is asked again after the interval; a
  // failure waits as next_refresh_delay says, and a refusal puts every service source off
  // that long. Each returns the wait until the source's next attempt.
  std::chrono::milliseconds succeeded(ElementSource& source, std::vector<core::TleEntry> entries,
                                      SteadyTime now);
  std::chrono::milliseconds not_found(ElementSource& source, std::string message, SteadyTime now);
  std::chrono::milliseconds failed(ElementSource& source, std::string message, bool refused,
                                   std::optional<std::chrono::seconds> retry_after, SteadyTime now);

  // The earliest instant a service source in use is due; none without one.
  std::optional<SteadyTime> next_due() const;
  // How long the task sleeps from `now`: until the next source is due, but never longer than
  // `check_every` (so a changed choice or file is seen) and at least a millisecond.
  std::chrono::milliseconds wait(SteadyTime now, std::chrono::milliseconds check_every) const;

  // The element lists of the sources in use (only the service's when `service_only`).
  std::vector<const std::vector<core::TleEntry>*> lists(bool service_only) const;
  // Each source in use as the status lists it.
  std::vector<SourceStatus> statuses() const;
  // The first failure among the service sources in use (a number the service does not know is
  // no failure), and whether any was refused.
  std::pair<std::optional<std::string>, bool> failure() const;

 private:
  using Key = std::pair<SourceKind, std::string>;
  ScheduleTiming timing_;
  std::map<Key, ElementSource> known_;
  std::vector<Key> order_;
};

}  // namespace orvane::app
