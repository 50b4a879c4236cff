#pragma once

// The helper pool became the compute pool (one set of threads for whole computations and for
// the batches they hand out); this name stays for code written against it.

#include "concurrency/compute_pool.hpp"

namespace orvane::app {

using HelperPool = ComputePool;

}  // namespace orvane::app
