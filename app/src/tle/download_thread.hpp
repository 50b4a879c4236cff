#pragma once

// Blocking work (a download, and parsing what it brought) on threads of their own, never on a
// runtime worker, awaited from a coroutine that resumes on its own executor.

#include <fmt/format.h>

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
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "text/ascii.hpp"

namespace orvane::app {
namespace asio = boost::asio;

// The download threads. Exit tears down libcurl's and the TLS library's global state, so
// threads still out then are asked to stop and joined first (joined, not just counted: their
// thread-exit handlers touch that state too). Made right after curl_global_init, so its
// destructor runs before the exit handlers that init registered.
class DownloadThreads {
 public:
  void launch(std::function<void()> body);
  bool exiting() const { return exiting_.load(std::memory_order_relaxed); }
  ~DownloadThreads();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::vector<Entry> threads_;
  std::atomic<bool> exiting_{false};
};

DownloadThreads& download_threads();

// A job out on a thread of its own, waiting to resume its coroutine.
struct ThreadJob {
  std::mutex mutex;
  bool abandoned = false;
  std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
  virtual ~ThreadJob() = default;
  // The runtime is going away: drop the waiting handler (and with it the coroutine) and
  // every handle on the runtime, so the thread finds nobody to resume when it ends.
  virtual void abandon() = 0;
};

// The jobs of one runtime (execution context). Its shutdown comes before the scheduler's,
// so a job abandoned here never posts into a runtime that is being torn down.
class ThreadJobs : public asio::execution_context::service {
 public:
  using key_type = ThreadJobs;
  static inline asio::execution_context::id id;

  explicit ThreadJobs(asio::execution_context& context)
      : asio::execution_context::service(context) {}

  void add(const std::shared_ptr<ThreadJob>& job);

 private:
  void shutdown() override;

  std::mutex mutex_;
  std::vector<std::weak_ptr<ThreadJob>> jobs_;
};

// A failure of the thread machinery itself, in the error type the work reports its own in:
// either text, or a record with a `message`.
template <class Error>
Error failure_from_text(std::string text) {
  if constexpr (std::is_constructible_v<Error, std::string>) {
    return Error(std::move(text));
  } else {
    Error error{};
    error.message = std::move(text);
    return error;
  }
}

// Runs `work(abort)` on a thread of its own and resumes the awaiting coroutine with its
// result on the coroutine's executor. Cancelling the wait sets `abort`.
// Named locals throughout: see the g++ 12 note in concurrency/runtime.hpp.
template <class Result, class Work>
asio::awaitable<Result> run_on_own_thread(Work work) {
  auto initiation = [work = std::move(work)](auto handler) mutable {
    using Handler = decltype(handler);
    // Keeps the runtime from running out of work (and io_context::run from returning)
    // while the thread is out.
    using Executor = std::decay_t<decltype(asio::prefer(
        asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked))>;

    struct Job final : ThreadJob {
      std::optional<Handler> handler;
      std::optional<Executor> resume_on;
      Work work;
      Job(Handler&& h, Work&& w)
          : handler(std::move(h)),
            resume_on(asio::prefer(asio::get_associated_executor(*handler),
                                   asio::execution::outstanding_work.tracked)),
            work(std::move(w)) {}

      void finish(Result result) {
        std::lock_guard lock(mutex);
        if (abandoned) return;
        asio::post(*resume_on, [h = std::move(*handler), r = std::move(result)]() mutable {
          asio::get_associated_cancellation_slot(h).clear();
          std::move(h)(std::move(r));
        });
        handler.reset();
        resume_on.reset();
      }
      void abandon() override {
        abort->store(true);
        std::optional<Handler> dropped;
        {
          std::lock_guard lock(mutex);
          abandoned = true;
          if (handler) {
            dropped.emplace(std::move(*handler));
            handler.reset();
          }
          resume_on.reset();
        }
      }
    };

    auto job = std::make_shared<Job>(std::move(handler), std::move(work));
    auto slot = asio::get_associated_cancellation_slot(*job->handler);
    if (slot.is_connected()) {
      slot.assign([abort = job->abort](asio::cancellation_type type) {
        if (type != asio::cancellation_type::none) abort->store(true);
      });
    }
    asio::use_service<ThreadJobs>(
        asio::query(*job->resume_on, asio::execution::context_as<asio::execution_context&>))
        .add(job);
    try {
      download_threads().launch([job]() mutable {
        Result result;
        try {
          result = job->work(*job->abort);
        } catch (const std::exception& e) {
          result = std::unexpected(
              failure_from_text<typename Result::error_type>(text::one_line(e.what())));
        }
        job->finish(std::move(result));
        job.reset();
      });
    } catch (const std::exception& e) {
      job->finish(std::unexpected(failure_from_text<typename Result::error_type>(
          fmt::format("could not start the download: {}", text::one_line(e.what())))));
    }
  };
  Result result = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      std::move(initiation), asio::use_awaitable);
  co_return result;
}

}  // namespace orvane::app
