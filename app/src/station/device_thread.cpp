#include "station/device_thread.hpp"

#include <pthread.h>

#include <csignal>

namespace orvane::app {

DeviceThread::DeviceThread() : thread_([this] { run(); }) {}

DeviceThread::~DeviceThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

ThreadStarter DeviceThread::starter() {
  return [this](std::function<void()> body) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      queue_.push_back(std::move(body));
    }
    changed_.notify_one();
    return true;
  };
}

void DeviceThread::run() {
  // A daemon that went away turns Hamlib's next write into SIGPIPE, which would end the
  // process; blocked on this thread, the write fails with EPIPE instead and is reported.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    std::function<void()> body;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) {
        queue_.clear();  // dropped unrun: their jobs settle as never started
        return;
      }
      body = std::move(queue_.front());
      queue_.pop_front();
    }
    body();
  }
}

}  // namespace orvane::app
