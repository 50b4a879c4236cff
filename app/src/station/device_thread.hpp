#pragma once

// One long-lived thread per device: Hamlib's blocking calls run there, one at a time and in
// order, handed over and awaited through the runtime's bridge (concurrency/foreign_thread).
// A slow rotator holds up only its own thread, never the radio's and never a runtime worker.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "concurrency/foreign_thread.hpp"

namespace orvane::app {

class DeviceThread {
 public:
  DeviceThread();
  // Work not yet begun is dropped (its waiters learn it never ran); the call under way ends
  // within Hamlib's reply timeout, then the thread is joined.
  ~DeviceThread();
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // The starter to hand run_on_foreign_thread: queues the body on this thread.
  ThreadStarter starter();

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orvane::app
