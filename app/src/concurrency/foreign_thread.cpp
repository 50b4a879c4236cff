/*
 * Lets shutdown outlast work still running on other threads: settle marks a job's work as over,
 * and ForeignJobs::shutdown waits for that on each live job before abandoning any.
 */
#include "concurrency/foreign_thread.hpp"

#include <algorithm>

namespace orvane::app::detail {

void ForeignJob::settle() {
  {
    std::lock_guard lock(mutex);
    settled = true;
  }
  settled_changed.notify_all();
}

void ForeignJob::close_and_wait() {
  abort->store(true);
  std::unique_lock lock(mutex);
  // The job's finish checks this under the same mutex, so an outcome is either posted before this
  // point or not at all.
  closing = true;
  settled_changed.wait(lock, [this] { return settled; });
}

void ForeignJobs::add(const std::shared_ptr<ForeignJob>& job) {
  std::lock_guard lock(mutex_);
  std::erase_if(jobs_, [](const std::weak_ptr<ForeignJob>& j) { return j.expired(); });
  jobs_.push_back(job);
}

void ForeignJobs::shutdown() {
  std::vector<std::shared_ptr<ForeignJob>> live;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : jobs_) {
      if (auto job = weak.lock()) live.push_back(std::move(job));
    }
    jobs_.clear();
  }
  // Every job is told to stop before any is waited for, so they wind down together.
  for (auto& job : live) job->abort->store(true);
  for (auto& job : live) job->close_and_wait();
  for (auto& job : live) job->abandon();
}

}  // namespace orvane::app::detail
