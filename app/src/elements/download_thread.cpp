#include "elements/download_thread.hpp"

#include <curl/curl.h>

namespace orvane::app {

void DownloadThreads::launch(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  // Threads that have finished their work only have their exit left: joining them is quick.
  std::erase_if(threads_, [](Entry& e) {
    if (!e.done->load()) return false;
    e.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([body = std::move(body), done]() mutable {
    body();
    done->store(true);
  });
  threads_.push_back(Entry{std::move(thread), std::move(done)});
}

DownloadThreads::~DownloadThreads() {
  exiting_.store(true);  // a transfer notices within about a second (curl's progress callback)
  std::lock_guard lock(mutex_);
  for (Entry& e : threads_) e.thread.join();
}

DownloadThreads& download_threads() {
  static DownloadThreads* threads = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    static DownloadThreads instance;
    return &instance;
  }();
  return *threads;
}

}  // namespace orvane::app
