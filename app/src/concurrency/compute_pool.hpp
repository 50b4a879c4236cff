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
// Idle threads help running batches before they start queued jobs: finishing work already
// begun frees its lock and its memory sooner.
//
// From a coroutine (see run_on_compute below):
//
//   std::optional<Response> r = co_await run_on_compute(pool, [&] { return search(...); });
//   if (!r) ... the pool is full ...
//
// The coroutine resumes on its own executor; what the lambda captures by reference lives in
// the suspended coroutine, so references to its locals are safe.

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context_as.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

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

  std::mutex mutex_;
  std::condition_variable work_;  // a batch or a job was queued, or the pool is stopping
  std::condition_variable left_;  // a thread left a batch
  std::deque<Batch*> batches_;    // batches with tasks nobody has claimed yet (as far as we know)
  std::deque<std::function<void()>> jobs_;
  std::size_t max_queued_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

namespace detail {

// A coroutine waiting for a compute job. The runtime may be torn down while the job runs (a
// test ending mid-search): its shutdown abandons the waiter, and the job then finds nobody to
// resume instead of posting into a dead runtime.
struct ComputeWaiter {
  std::mutex mutex;
  bool abandoned = false;
  virtual ~ComputeWaiter() = default;
  virtual void abandon() = 0;
};

class ComputeWaiters : public boost::asio::execution_context::service {
 public:
  using key_type = ComputeWaiters;
  static inline boost::asio::execution_context::id id;
  explicit ComputeWaiters(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {}
  void add(const std::shared_ptr<ComputeWaiter>& waiter);

 private:
  void shutdown() override;
  std::mutex mutex_;
  std::vector<std::weak_ptr<ComputeWaiter>> waiters_;
};

}  // namespace detail

// Runs `work()` as a job of `pool` and resumes the awaiting coroutine with its result on the
// coroutine's executor: nullopt when the pool's queue is full (the work never ran). An
// exception thrown by `work` is rethrown in the coroutine.
template <class Work, class Result = std::invoke_result_t<Work&>>
boost::asio::awaitable<std::optional<Result>> run_on_compute(ComputePool& pool, Work work) {
  namespace asio = boost::asio;
  using Outcome = std::variant<std::monostate, Result, std::exception_ptr>;
  auto initiation = [&pool, work = std::move(work)](auto handler) mutable {
    using Completion = decltype(handler);
    using Executor = std::decay_t<decltype(asio::prefer(
        asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked))>;
    struct Waiter final : detail::ComputeWaiter {
      std::optional<Completion> handler;
      std::optional<Executor> resume_on;
      explicit Waiter(Completion&& h)
          : handler(std::move(h)),
            resume_on(asio::prefer(asio::get_associated_executor(*handler),
                                   asio::execution::outstanding_work.tracked)) {}
      void finish(Outcome outcome) {
        std::lock_guard lock(mutex);
        if (abandoned || !handler) return;
        asio::post(*resume_on, [h = std::move(*handler), o = std::move(outcome)]() mutable {
          std::move(h)(std::move(o));
        });
        handler.reset();
        resume_on.reset();
      }
      void abandon() override {
        std::optional<Completion> dropped;  // destroyed after the lock is released
        std::lock_guard lock(mutex);
        abandoned = true;
        if (handler) dropped.emplace(std::move(*handler));
        handler.reset();
        resume_on.reset();
      }
    };
    auto waiter = std::make_shared<Waiter>(std::move(handler));
    asio::use_service<detail::ComputeWaiters>(
        asio::query(*waiter->resume_on, asio::execution::context_as<asio::execution_context&>))
        .add(waiter);
    const bool queued = pool.try_submit([waiter, work = std::move(work)]() mutable {
      Outcome outcome;
      try {
        outcome.template emplace<1>(work());
      } catch (...) {
        outcome.template emplace<2>(std::current_exception());
      }
      waiter->finish(std::move(outcome));
    });
    if (!queued) waiter->finish(Outcome{});
  };
  Outcome outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Outcome)>(
      std::move(initiation), asio::use_awaitable);
  if (auto* error = std::get_if<2>(&outcome)) std::rethrow_exception(*error);
  std::optional<Result> result;
  if (auto* value = std::get_if<1>(&outcome)) result.emplace(std::move(*value));
  co_return result;
}

}  // namespace orvane::app
