#pragma once

// A few threads that help a caller through a batch of independent tasks (the pass search's
// altitude samples and pass refinements). The caller always works on its own batch too, so a
// batch finishes even when every helper is busy elsewhere: a handler never waits for a helper
// to become free, only for the tasks a helper has already started.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/core/index_runner.hpp"

namespace orvane::app {

class HelperPool final : public core::IndexRunner {
 public:
  // `helpers` extra threads; 0 runs everything on the caller.
  explicit HelperPool(unsigned helpers);
  ~HelperPool() override;
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;

  // Runs task(0) ... task(count - 1), each once, on the caller and on any idle helper; returns
  // when all are done. Safe to call from several threads at once.
  void run(std::size_t count, core::IndexTask task) override;

  unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }

  // One helper per core beyond the caller's, shared by the whole process.
  static HelperPool& shared();

 private:
  struct Batch;
  void help();
  static void work_on(Batch& batch);

  std::mutex mutex_;
  std::condition_variable work_;  // a batch was queued, or the pool is stopping
  std::condition_variable left_;  // a helper left a batch
  std::deque<Batch*> queue_;      // batches with tasks nobody has claimed yet (as far as we know)
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace orvane::app
