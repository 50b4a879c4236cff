#include "concurrency/runtime.hpp"

#include <algorithm>

namespace orvane::app {

unsigned Runtime::default_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

Runtime::Runtime(unsigned threads)
    : context_(static_cast<int>(threads)), work_(context_.get_executor()) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  context_.stop();
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // stopped from one of its own tasks: this thread ends when the task returns
    } else {
      t.join();
    }
  }
  threads_.clear();
}

}  // namespace orvane::app
