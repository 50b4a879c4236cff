#pragma once

// The backend's shared state: one small record of handles, copied into every handler and task.
// A copy costs a few reference-count increments and no allocation; everything inside is
// shared, so all copies see the same observer, star list, TLE list and snapshot cell.

#include <atomic>
#include <memory>
#include <vector>

#include "backend/snapshot_cell.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/stars.hpp"
#include "tle/tle_list.hpp"

namespace orvane::app {

// The observer can be replaced at run time (PUT /api/v1/observer). Readers take one snapshot
// per use — `auto obs = state.observer->load();` — and compute everything from it, so no
// reader ever mixes fields of two different observers.
class ObserverCell {
 public:
  explicit ObserverCell(core::Observer initial)
      : current_(std::make_shared<const core::Observer>(std::move(initial))) {}

  std::shared_ptr<const core::Observer> load() const {
    return current_.load(std::memory_order_acquire);
  }
  void store(core::Observer next) {
    current_.store(std::make_shared<const core::Observer>(std::move(next)),
                   std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const core::Observer>> current_;
};

struct AppState {
  std::shared_ptr<ObserverCell> observer;
  // Loaded once at start-up and never changed, so it needs no lock.
  std::shared_ptr<const std::vector<core::Star>> stars;
  // The TLE list behind its fair async reader-writer lock; replaced as a whole by the refresh
  // task, read by the publisher, the pass search and the refresh endpoint.
  TleListHandle tles = std::make_shared<TleList>();
  // The latest-snapshot cell: the publisher stores through sky_tx; the sky endpoints read
  // through sky_rx, and each event stream subscribes with a copy of it.
  SkySender sky_tx;
  SkyReceiver sky_rx;
};

}  // namespace orvane::app
