#pragma once

#include <memory>
#include <vector>

#include "concurrency/fair_rw_lock.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::app {

// The satellites everybody works from. The refresh task replaces `entries` as a whole under
// the write lock; the snapshot publisher, the pass search and the refresh endpoint read them
// under the read lock. Starts empty, or with the list kept from an earlier run when the user
// chose to keep element sets.
struct TleList {
  FairRwLock lock;
  std::vector<core::TleEntry> entries;  // guarded by `lock`
};

using TleListHandle = std::shared_ptr<TleList>;

}  // namespace orvane::app
