#include "concurrency/foreign_thread.hpp"

#include <algorithm>

namespace orvane::app::detail {

void ForeignJobs::add(const std::shared_ptr<ForeignJob>& job) {
  std::lock_guard lock(mutex_);
  std::erase_if(jobs_, [](const std::weak_ptr<ForeignJob>& j) { return j.expired(); });
  jobs_.push_back(job);
}

void ForeignJobs::shutdown() {
  std::vector<std::weak_ptr<ForeignJob>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& weak : jobs) {
    if (auto job = weak.lock()) job->abandon();
  }
}

}  // namespace orvane::app::detail
