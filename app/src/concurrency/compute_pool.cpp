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
    queued_.fetch_add(1, std::memory_order_relaxed);
  }
  work_.notify_one();
  return true;
}

void ComputePool::help(Batch& batch, std::uint64_t seen) {
  while (queued_.load(std::memory_order_relaxed) == seen) {
    const std::size_t i = batch.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= batch.count) return;
    batch.task(i);
  }
}

ComputePool::Batch* ComputePool::least_helped() const {
  Batch* best = nullptr;
  for (Batch* b : batches_) {
    if (b->next.load(std::memory_order_relaxed) >= b->count) continue;  // claimed out
    if (best == nullptr || b->helpers_inside < best->helpers_inside) best = b;
  }
  return best;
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
      queued_.fetch_add(1, std::memory_order_relaxed);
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
    Batch* batch = nullptr;
    work_.wait(lock, [&] {
      if (stopping_ || !jobs_.empty()) return true;
      batch = least_helped();
      return batch != nullptr;
    });
    if (stopping_) return;
    if (jobs_.empty()) {
      ++batch->helpers_inside;
      const std::uint64_t seen = queued_.load(std::memory_order_relaxed);
      lock.unlock();
      help(*batch, seen);
      lock.lock();
      // Claimed out: no thread needs to find it again.
      if (batch->next.load(std::memory_order_relaxed) >= batch->count) std::erase(batches_, batch);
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
