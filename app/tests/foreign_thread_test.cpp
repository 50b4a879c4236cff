#include "concurrency/foreign_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include "concurrency/compute_pool.hpp"

namespace orvane::app {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

// Set when the coroutine's frame (and everything it owns) is destroyed.
struct FrameGuard {
  std::atomic<bool>& gone;
  ~FrameGuard() { gone = true; }
};

// The runtime goes away (the program stopping) while a job reads what its coroutine owns: the
// job is told to stop, and the coroutine is dropped only once the job's work has ended.
TEST(ForeignThread, TeardownWaitsForTheWorkBeforeDroppingTheCoroutine) {
  ComputePool pool(1);
  std::latch started(1);
  std::atomic<bool> frame_gone{false}, read_after_stop{false}, resumed{false};
  {
    net::io_context io;
    auto task = [&]() -> net::awaitable<void> {
      FrameGuard guard{frame_gone};
      const std::vector<long> owned(4096, 7);
      auto work = [&](const std::atomic<bool>& stop) {
        started.count_down();
        long sum = 0;
        while (!stop.load()) {
          for (long v : owned) sum += v;
        }
        std::this_thread::sleep_for(50ms);  // still at work after the stop
        read_after_stop = !frame_gone.load() && owned.back() == 7;
        return sum;
      };
      [[maybe_unused]] std::optional<long> sum = co_await run_on_compute(pool, std::move(work));
      resumed = true;
    };
    net::co_spawn(io, task(), net::detached);
    std::thread runner([&] { io.run(); });
    started.wait();
    io.stop();
    runner.join();
  }  // the io_context's services shut down here
  EXPECT_TRUE(read_after_stop);
  EXPECT_TRUE(frame_gone);
  EXPECT_FALSE(resumed);
}

// A job still queued when the runtime goes away never runs its work, and the teardown does not
// wait for more than the pool's thread to come free.
TEST(ForeignThread, TeardownSkipsWorkNotYetBegun) {
  ComputePool pool(1);
  std::latch busy(1);
  std::atomic<bool> release{false}, ran{false};
  ASSERT_TRUE(pool.try_submit([&] {
    busy.count_down();
    while (!release) std::this_thread::sleep_for(1ms);
  }));
  busy.wait();
  std::thread releaser;
  {
    net::io_context io;
    auto task = [&]() -> net::awaitable<void> {
      auto work = [&] {
        ran = true;
        return 1;
      };
      [[maybe_unused]] std::optional<int> one = co_await run_on_compute(pool, std::move(work));
    };
    net::co_spawn(io, task(), net::detached);
    io.poll();  // the job is queued behind the busy one
    releaser = std::thread([&] {
      std::this_thread::sleep_for(100ms);
      release = true;
    });
  }
  releaser.join();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace orvane::app
