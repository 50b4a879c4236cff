#pragma once

// The TLE list's shape for handler tests: a fair async reader-writer lock and the entries it
// guards. This stand-in counts the read locks taken.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <vector>

#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app::testing {

struct CountingEntryList {
  struct Lock {
    std::atomic<int> reads{0};
    boost::asio::awaitable<int> async_lock_shared() {
      ++reads;
      co_return 0;
    }
  } lock;
  std::vector<core::TleEntry> entries;
};

}  // namespace orvane::app::testing
