#pragma once

// A value that one writer replaces as a whole while any number of readers use it. A reader
// takes one snapshot per use — `auto v = cell.load();` — and computes everything from it, so
// no reader ever mixes fields of two different values.

#include <atomic>
#include <memory>
#include <utility>

namespace orvane::app {

template <class T>
class AtomicValue {
 public:
  explicit AtomicValue(T initial) : current_(std::make_shared<const T>(std::move(initial))) {}

  std::shared_ptr<const T> load() const { return current_.load(std::memory_order_acquire); }
  void store(T next) {
    current_.store(std::make_shared<const T>(std::move(next)), std::memory_order_release);
  }

 private:
  std::atomic<std::shared_ptr<const T>> current_;
};

}  // namespace orvane::app
