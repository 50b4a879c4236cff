#pragma once

// The shared runtime: one io_context run by a small pool of worker threads. The backend, its
// background tasks and every connection run as coroutines on it; none has a thread of its own.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

// Coroutines and g++ 12. The compiler we build with mishandles a few things in coroutine
// frames: temporaries inside a co_await expression may be destroyed twice, and structured
// bindings and the temporaries of a conditional expression can be misplaced. Every coroutine
// in the backend therefore keeps non-trivial values in named locals and awaits only plain
// calls on them; code shaped that way for this reason says "see the g++ 12 note".

namespace orvane::app {

class Runtime {
 public:
  // 2 to 4 threads, by the number of cores.
  static unsigned default_threads();

  explicit Runtime(unsigned threads = default_threads());
  ~Runtime();  // stop() then join
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return context_; }
  boost::asio::any_io_executor executor() { return context_.get_executor(); }

  // Ends every task at its next suspension point and joins the threads. Idempotent.
  void stop();

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace orvane::app
