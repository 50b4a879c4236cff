#pragma once

// Work handed from a coroutine to a thread that is not the runtime's (a compute-pool thread, a
// download thread), awaited without blocking a runtime worker. The coroutine resumes on its
// own executor with what the work returned, what it threw, or word that it never started.
//
// Who starts the thread is the caller's business: `start(body)` runs `body` on some other
// thread and returns true, or returns false (or throws) when it cannot. The compute pool and
// the download threads are two such starters over this one bridge.
//
// The runtime may be torn down while the work is out (a test ending mid-search, the program
// stopping): its shutdown abandons every waiting job and raises the job's abort flag, and the
// thread then finds nobody to resume instead of posting into a dead runtime.

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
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
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::app {

// The work never ran: the starter refused it (`reason` empty) or threw `reason`.
struct NotStarted {
  std::exception_ptr reason;
};

// What came back from the other thread: never started, the work's result, or its exception.
template <class Result>
using ForeignOutcome = std::variant<NotStarted, Result, std::exception_ptr>;

// Starts a body on a thread of the starter's choosing; false when it will not.
using ThreadStarter = std::function<bool(std::function<void()> body)>;

namespace detail {

// A job out on another thread, waiting to resume its coroutine.
struct ForeignJob {
  std::mutex mutex;
  bool abandoned = false;
  // The runtime is going away: the outcome is no longer posted to it.
  bool closing = false;
  // The work has run, or never will (refused, or dropped unrun by its thread).
  bool settled = false;
  std::condition_variable settled_changed;
  // Raised when the wait is cancelled or the runtime goes away; work that takes it may stop.
  std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
  virtual ~ForeignJob() = default;
  // The runtime is going away: drop the waiting handler (and with it the coroutine) and every
  // handle on the runtime.
  virtual void abandon() = 0;
  void settle();
  // Raises `abort`, stops the outcome from being posted, and waits until the work has ended
  // (or is known never to run): until then it may read what the waiting coroutine holds.
  void close_and_wait();
};

// The jobs of one runtime (execution context). Its shutdown comes before the scheduler's and
// before that of the sockets and timers whose coroutines own what the work reads: it waits
// for every job's work to end, and only then drops the waiting coroutines. So a job never
// reads freed state and never posts into a runtime that is being torn down.
class ForeignJobs : public boost::asio::execution_context::service {
 public:
  using key_type = ForeignJobs;
  static inline boost::asio::execution_context::id id;
  explicit ForeignJobs(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {}
  void add(const std::shared_ptr<ForeignJob>& job);

 private:
  void shutdown() override;
  std::mutex mutex_;
  std::vector<std::weak_ptr<ForeignJob>> jobs_;
};

// What `work` returns, called as run_on_foreign_thread calls it.
template <class Work, bool takes_abort = std::is_invocable_v<Work&, const std::atomic<bool>&>>
struct ForeignResult {
  using type = std::invoke_result_t<Work&>;
};
template <class Work>
struct ForeignResult<Work, true> {
  using type = std::invoke_result_t<Work&, const std::atomic<bool>&>;
};

}  // namespace detail

// Runs `work` on a thread `start` provides and resumes the awaiting coroutine with the
// outcome on the coroutine's executor. `work` is called as work(abort) when it takes the
// abort flag (const std::atomic<bool>&), else as work(). Cancelling the wait raises the flag.
// Named locals throughout: see the g++ 12 note in concurrency/runtime.hpp.
// Long: the job type is local to the initiation, the one place the handler's type is known.
template <class Work, class Start>
auto run_on_foreign_thread(Start start, Work work) {
  namespace asio = boost::asio;
  using Result = typename detail::ForeignResult<Work>::type;
  using Outcome = ForeignOutcome<Result>;

  auto initiation = [start = std::move(start), work = std::move(work)](auto handler) mutable {
    using Completion = decltype(handler);
    // Keeps the runtime from running out of work (and io_context::run from returning) while
    // the job is out.
    using Executor = std::decay_t<decltype(asio::prefer(
        asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked))>;

    struct Job final : detail::ForeignJob {
      std::optional<Completion> handler;
      std::optional<Executor> resume_on;
      Work work;
      Job(Completion&& h, Work&& w)
          : handler(std::move(h)),
            resume_on(asio::prefer(asio::get_associated_executor(*handler),
                                   asio::execution::outstanding_work.tracked)),
            work(std::move(w)) {}

      void run() {
        // Nobody waits for work that has not begun when the runtime goes away.
        if (abort->load()) {
          finish(Outcome{});
          return;
        }
        Outcome outcome;
        try {
          if constexpr (std::is_invocable_v<Work&, const std::atomic<bool>&>) {
            outcome.template emplace<1>(work(*abort));
          } else {
            outcome.template emplace<1>(work());
          }
        } catch (...) {
          outcome.template emplace<2>(std::current_exception());
        }
        finish(std::move(outcome));
      }
      void finish(Outcome outcome) {
        std::lock_guard lock(mutex);
        if (abandoned || closing || !handler) return;
        asio::post(*resume_on, [h = std::move(*handler), o = std::move(outcome)]() mutable {
          asio::get_associated_cancellation_slot(h).clear();
          std::move(h)(std::move(o));
        });
        handler.reset();
        resume_on.reset();
      }
      void abandon() override {
        abort->store(true);
        std::optional<Completion> dropped;  // destroyed after the lock is released
        std::lock_guard lock(mutex);
        abandoned = true;
        if (handler) dropped.emplace(std::move(*handler));
        handler.reset();
        resume_on.reset();
      }
    };

    auto job = std::make_shared<Job>(std::move(handler), std::move(work));
    auto slot = asio::get_associated_cancellation_slot(*job->handler);
    if (slot.is_connected()) {
      slot.assign([abort = job->abort](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) abort->store(true);
      });
    }
    asio::use_service<detail::ForeignJobs>(
        asio::query(*job->resume_on, asio::execution::context_as<asio::execution_context&>))
        .add(job);
    // Whichever copy of the body goes last, run or not, settles the job.
    std::shared_ptr<void> settles(nullptr, [job](void*) { job->settle(); });
    try {
      if (!start([job, settles]() mutable {
            job->run();
            job.reset();
          }))
        job->finish(Outcome{});
    } catch (...) {
      job->finish(Outcome{NotStarted{std::current_exception()}});
    }
  };
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Outcome)>(std::move(initiation),
                                                                            asio::use_awaitable);
}

}  // namespace orvane::app
