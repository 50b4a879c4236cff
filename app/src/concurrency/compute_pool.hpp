#pragma once

// The compute pool: the threads that do the CPU-heavy work of answers (the pass search, and
// any other answer that computes rather than copies), so that the runtime's I/O threads only
// read, route and write, and a burst of searches never delays a health check or a stream.
//
// One set of threads, two ways in:
//   - a job: a whole computation, queued (the queue is bounded: when it is full the job is
//     refused at once, and the caller answers 503 instead of queueing without end);
//   - a batch (core::IndexRunner): a computation running on a pool thread hands out its
//     independent pieces; idle pool threads help, and the caller always works on its own batch
//     too, so a batch finishes even when every other thread is busy.
// Requests are served in turn, so a long search never holds up a short one: a thread that is
// free starts a queued job (a new request) before it helps a batch, and among the running
// batches it helps the one with the fewest helpers. A helper goes back to choose after each
// task once a job or a batch has been queued since it chose, so a new request gets a thread
// within one task of the long search (a satellite's search, a slice of samples), and then its
// share of the threads.
//
// From a coroutine (see run_on_compute below):
//
//   std::optional<Response> r = co_await run_on_compute(pool, [&] { return search(...); });
//   if (!r) ... the pool is full ...
//
// The coroutine resumes on its own executor; what the lambda captures by reference lives in
// the suspended coroutine, so references to its locals are safe.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "concurrency/foreign_thread.hpp"
#include "orvane/core/index_runner.hpp"

namespace orvane::app {

class ComputePool final : public core::IndexRunner {
 public:
  // Searches waiting for a thread before new ones are refused.
  static constexpr std::size_t default_max_queued = 64;

  // `threads` pool threads (0: jobs and batches run on the caller); at most `max_queued`
  // jobs wait for one.
  explicit ComputePool(unsigned threads, std::size_t max_queued = default_max_queued);
  ~ComputePool() override;
  ComputePool(const ComputePool&) = delete;
  ComputePool& operator=(const ComputePool&) = delete;

  // Queues `job`; false (and `job` dropped) when max_queued jobs are already waiting. With no
  // threads the job runs here and now.
  bool try_submit(std::function<void()> job);

  // Runs task(0) ... task(count - 1), each once, on the caller and on any idle pool thread;
  // returns when all are done. Safe to call from several threads at once.
  void run(std::size_t count, core::IndexTask task) override;

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

  // One thread per core, shared by the whole process.
  static ComputePool& shared();

 private:
  struct Batch;
  void work();
  static void work_on(Batch& batch);
  // As a helper: tasks of `batch` until it is claimed out or something new was queued after
  // `seen` changes.
  void help(Batch& batch, std::uint64_t seen);
  // The batch with the fewest helpers (the oldest of those); guarded by mutex_.
  Batch* least_helped() const;

  std::mutex mutex_;
  std::condition_variable work_;  // a batch or a job was queued, or the pool is stopping
  std::condition_variable left_;  // a thread left a batch
  std::deque<Batch*> batches_;    // batches with tasks nobody has claimed yet (as far as we know)
  std::deque<std::function<void()>> jobs_;
  // Counts every job and batch queued: a helper that sees it change goes back to choose.
  std::atomic<std::uint64_t> queued_{0};
  std::size_t max_queued_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

// A runner over another that hands out no more tasks once `stop` (or `also`, when given) is
// raised: a search whose answer nobody waits for any more (the program is stopping, the client
// hung up) ends within the tasks already begun, its result then being of no use.
class StoppableRunner final : public core::IndexRunner {
 public:
  StoppableRunner(core::IndexRunner& inner, const std::atomic<bool>& stop,
                  const std::atomic<bool>* also = nullptr)
      : inner_(inner), stop_(stop), also_(also) {}
  void run(std::size_t count, core::IndexTask task) override {
    if (stopped()) return;
    auto unless_stopped = [&](std::size_t i) {
      if (!stopped()) task(i);
    };
    inner_.run(count, core::IndexTask(unless_stopped));
  }
  bool stopped() const {
    return stop_.load(std::memory_order_relaxed) ||
           (also_ != nullptr && also_->load(std::memory_order_relaxed));
  }

 private:
  core::IndexRunner& inner_;
  const std::atomic<bool>& stop_;
  const std::atomic<bool>* also_;
};

// Runs `work()` (or work(abort), when it takes the job's abort flag) as a job of `pool` and
// resumes the awaiting coroutine with its result on the coroutine's executor: nullopt when the
// pool's queue is full (the work never ran). An exception thrown by `work` is rethrown in the
// coroutine.
template <class Work, class Result = typename detail::ForeignResult<Work>::type>
boost::asio::awaitable<std::optional<Result>> run_on_compute(ComputePool& pool, Work work) {
  ThreadStarter on_pool = [&pool](std::function<void()> body) {
    return pool.try_submit(std::move(body));
  };
  ForeignOutcome<Result> outcome =
      co_await run_on_foreign_thread(std::move(on_pool), std::move(work));
  if (auto* error = std::get_if<2>(&outcome)) std::rethrow_exception(*error);
  std::optional<Result> result;
  if (auto* value = std::get_if<1>(&outcome)) result.emplace(std::move(*value));
  co_return result;
}

}  // namespace orvane::app
