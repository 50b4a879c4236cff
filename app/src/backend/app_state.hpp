#pragma once

// The backend's shared state: one small record of handles, copied into every handler and task.
// A copy costs a few reference-count increments and no allocation; everything inside is
// shared, so all copies see the same observer, star list, TLE list and snapshot cell.

#include <atomic>
#include <memory>

#include "orvane/core/observer.hpp"
#include "tle/tle_list.hpp"

namespace orvane::app {

// The observer can be replaced at run time (PUT /api/v1/observer). Readers take one snapshot
// per use — `auto obs = state.observer->load();` — and compute everything from it, so no
// reader ever mixes fields of two different observers.
class ObserverCell {
 public:
  explicit ObserverCell(core::Observer initial)
      : current_(std::make_shared<const core::Observer>(std::move(initial))) {}

  std::shared_ptr<const core::Observer> load() const { return current_.load(std::memory_order_acquire); }
  void store(core::Observer next) {
    current_.store(std::make_shared<const core::Observer>(std::move(next)), std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const core::Observer>> current_;
};

struct AppState {
  std::shared_ptr<ObserverCell> observer;
  // Filled in by the live sky, in this order:
  //   stars   shared_ptr<const std::vector<core::Star>>  read-only after start-up
  // The TLE list behind its fair async reader-writer lock; replaced as a whole by the refresh
  // task, read by the publisher, the pass search and the refresh endpoint.
  TleListHandle tles = std::make_shared<TleList>();
  //   sky_tx  publishing handle of the latest-snapshot cell
  //   sky_rx  subscribing handle of the same cell
};

}  // namespace orvane::app
