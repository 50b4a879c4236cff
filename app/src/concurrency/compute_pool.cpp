#include "concurrency/compute_pool.hpp"

#include <algorithm>
#include <atomic>

namespace orvane::app {

// Lives on the caller's stack for the duration of run(); pool threads reach it only through
// the queue, and run() does not return before every thread that entered it has left.
struct ComputePool::Batch {
  core::IndexTask task;
  std::size_t count;
  std::atomic<std::size_t> next{0};
  unsigned helpers_inside = 0;  // guarded by the pool's mutex
};

ComputePool::ComputePool(unsigned threads, std::size_t max_queued) : max_queued_(max_queued) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ComputePool::~ComputePool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.clear();  // joins
}

ComputePool& ComputePool::shared() {
  static ComputePool pool(std::max(1u, std::thread::hardware_concurrency()));
  return pool;
}

bool ComputePool::try_submit(std::function<void()> job) {
  if (threads_.empty()) {
    job();
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= max_queued_) return false;
    jobs_.push_back(std::move(job));
  }
  work_.notify_one();
  return true;
}

void ComputePool::work_on(Batch& batch) {
  for (;;) {
    const std::size_t i = batch.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= batch.count) return;
    batch.task(i);
  }
}

void ComputePool::run(std::size_t count, core::IndexTask task) {
  if (count == 0) return;
  Batch batch{task, count};
  const bool share = !threads_.empty() && count > 1;
  if (share) {
    {
      std::lock_guard lock(mutex_);
      batches_.push_back(&batch);
    }
    work_.notify_all();
  }
  work_on(batch);
  if (!share) return;
  // Every task is claimed; wait for the ones other threads are still running.
  std::unique_lock lock(mutex_);
  std::erase(batches_, &batch);
  left_.wait(lock, [&] { return batch.helpers_inside == 0; });
}

void ComputePool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !batches_.empty() || !jobs_.empty(); });
    if (stopping_) return;
    if (!batches_.empty()) {
      Batch* batch = batches_.front();
      ++batch->helpers_inside;
      lock.unlock();
      work_on(*batch);
      lock.lock();
      // Claimed out: no thread needs to find it again.
      std::erase(batches_, batch);
      --batch->helpers_inside;
      if (batch->helpers_inside == 0) left_.notify_all();
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // its captures go before the lock is taken again
    lock.lock();
  }
}

}  // namespace orvane::app
