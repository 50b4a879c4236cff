#pragma once

#include <cstddef>
#include <thread>

#include "orvane/core/sat/passes.hpp"

namespace orvane::core::fixtures {

// Runs the work on two threads, odd and even indices apart, so any dependence of the result
// on the order of the work shows.
class TwoThreadRunner final : public IndexRunner {
 public:
  void run(std::size_t count, IndexTask task) override {
    std::thread odd([&] {
      for (std::size_t i = 1; i < count; i += 2) task(i);
    });
    for (std::size_t i = 0; i < count; i += 2) task(i);
    odd.join();
    ++runs;
  }
  int runs = 0;
};

}  // namespace orvane::core::fixtures
