#pragma once

// Blocking work (a download, and parsing what it brought) on threads of their own, never on a
// runtime worker. The wait goes through the runtime's one bridge to other threads
// (concurrency/foreign_thread.hpp); this room only says how its threads are started and
// kept track of until exit.

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "concurrency/foreign_thread.hpp"
#include "text/ascii.hpp"

namespace orvane::app {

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

// What an exception carries as one line of text.
inline std::string exception_text(const std::exception_ptr& error) {
  if (!error) return "unknown error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return text::one_line(e.what());
  } catch (...) {
    return "unknown error";
  }
}

// The work's result, or the failure of the thread machinery (an exception from the work, a
// thread that could not be started) as its error.
template <class Result>
Result download_result(ForeignOutcome<Result>&& outcome) {
  using Error = typename Result::error_type;
  if (auto* value = std::get_if<1>(&outcome)) return std::move(*value);
  if (auto* error = std::get_if<2>(&outcome))
    return std::unexpected(failure_from_text<Error>(exception_text(*error)));
  const std::exception_ptr& why = std::get<0>(outcome).reason;
  // No reason: the wait was cancelled before the thread began.
  if (!why) return std::unexpected(failure_from_text<Error>("the download was cancelled"));
  return std::unexpected(failure_from_text<Error>(
      fmt::format("could not start the download: {}", exception_text(why))));
}

// Runs `work(abort)` on a download thread of its own and resumes the awaiting coroutine with
// its result (a std::expected) on the coroutine's executor. Cancelling the wait sets `abort`.
// Named locals throughout: see the g++ 12 note in concurrency/runtime.hpp.
template <class Result, class Work>
boost::asio::awaitable<Result> run_on_own_thread(Work work) {
  ThreadStarter on_own_thread = [](std::function<void()> body) {
    download_threads().launch(std::move(body));
    return true;
  };
  ForeignOutcome<Result> outcome =
      co_await run_on_foreign_thread(std::move(on_own_thread), std::move(work));
  Result result = download_result<Result>(std::move(outcome));
  co_return result;
}

}  // namespace orvane::app
