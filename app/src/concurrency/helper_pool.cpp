#include "concurrency/helper_pool.hpp"

#include <algorithm>
#include <atomic>

namespace orvane::app {

// Lives on the caller's stack for the duration of run(); helpers reach it only through the
// queue, and run() does not return before every helper that entered it has left.
struct HelperPool::Batch {
  core::IndexTask task;
  std::size_t count;
  std::atomic<std::size_t> next{0};
  unsigned helpers_inside = 0;  // guarded by the pool's mutex
};

HelperPool::HelperPool(unsigned helpers) {
  threads_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { help(); });
}

HelperPool::~HelperPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.clear();  // joins
}

HelperPool& HelperPool::shared() {
  static HelperPool pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return pool;
}

void HelperPool::work_on(Batch& batch) {
  for (;;) {
    const std::size_t i = batch.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= batch.count) return;
    batch.task(i);
  }
}

void HelperPool::run(std::size_t count, core::IndexTask task) {
  if (count == 0) return;
  Batch batch{task, count};
  const bool share = !threads_.empty() && count > 1;
  if (share) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&batch);
    }
    work_.notify_one();
  }
  work_on(batch);
  if (!share) return;
  // Every task is claimed; wait for the ones helpers are still running.
  std::unique_lock lock(mutex_);
  std::erase(queue_, &batch);
  left_.wait(lock, [&] { return batch.helpers_inside == 0; });
}

void HelperPool::help() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Batch* batch = queue_.front();
    ++batch->helpers_inside;
    lock.unlock();
    work_on(*batch);
    lock.lock();
    // Claimed out: no helper needs to find it again.
    std::erase(queue_, batch);
    --batch->helpers_inside;
    if (batch->helpers_inside == 0) left_.notify_all();
  }
}

}  // namespace orvane::app
