#include "concurrency/compute_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "api/compute.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using core::fixtures::iss_entry;

// Drives the coroutine on the calling thread until the context has no work left. On an exception
// `out` stays empty, so the rethrow has to come before it is dereferenced.
template <class T>
T run_to_end(net::awaitable<T> task) {
  net::io_context io;
  std::optional<T> out;
  std::exception_ptr error;
  net::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    error = e;
    if (!e) out = std::move(value);
  });
  io.run();
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

// A result comes back, an exception is rethrown in the coroutine, and a full queue refuses at
// once (503 with Retry-After through respond_on_compute) instead of queueing without end.
TEST(ComputePool, ResultsErrorsAndAFullQueue) {
  ComputePool pool(1, 1);
  // The result is wrapped in an optional because a refused submission yields an empty one; the
  // retry loop below relies on that.
  EXPECT_EQ(run_to_end(run_on_compute(pool, [] { return 42; })), std::optional<int>(42));
  EXPECT_THROW(run_to_end(run_on_compute(pool, []() -> int { throw std::runtime_error("x"); })),
               std::runtime_error);

  std::latch running(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.try_submit([&] {
    running.count_down();
    released.wait();
  }));
  // Without this wait the first task might still sit in the queue, and the next submission would
  // find the only place taken.
  running.wait();                       // the only thread is busy
  ASSERT_TRUE(pool.try_submit([] {}));  // the one queue place taken
  // The blocker is released only further down, so a call that waited for a place instead of
  // refusing would hang here.
  const Response busy = run_to_end(respond_on_compute(pool, [] { return Response{}; }));
  EXPECT_EQ(busy.status, http::status::service_unavailable);
  EXPECT_EQ(busy.headers[http::field::retry_after], "2");
  EXPECT_FALSE(std::get<std::string>(busy.body).empty());
  release.set_value();
  // Once the thread has drained its queue, work is taken again.
  std::optional<int> after;
  // The empty task may hold the queue place for a moment after the release, so a refusal is
  // retried up to 400 times, 5 ms apart, about two seconds in all.
  for (int i = 0; i < 400 && !after; ++i) {
    after = run_to_end(run_on_compute(pool, [] { return 7; }));
    if (!after) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(after, std::optional<int>(7));
}

// Searches on the compute pool leave the I/O threads to answer everything else.
TEST(ComputePool, HeavyAnswersDoNotHoldUpTheIoThreads) {
  // Six spins of 600 ms on two threads need about 1.8 s, so slow work is still running when /hi is
  // timed. Its 300 ms limit is half of one spin, too short to wait for even one to run in full.
  ComputePool pool(2);
  Router api;
  api.get("/slow", [&pool](const Request&) -> net::awaitable<Response> {
    auto spin = [] {
      const auto until = Clock::now() + 600ms;
      while (Clock::now() < until) {
      }
      return text_response(http::status::ok, "done");
    };
    Response answer = co_await respond_on_compute(pool, std::move(spin));
    co_return answer;
  });
  api.get("/hi", [](const Request&) { return text_response(http::status::ok, "hi"); });
  TestBackend server(std::move(api));

  std::vector<std::future<Reply>> slow;
  // Each blocking request needs a thread of its own; with a deferred launch it would be sent only
  // at get(), after /hi had been timed.
  for (int i = 0; i < 6; ++i)
    slow.push_back(std::async(std::launch::async, [&] { return server.get("/slow"); }));
  std::this_thread::sleep_for(100ms);  // every slow request is in
  const auto start = Clock::now();
  EXPECT_EQ(server.get("/hi").body, "hi");
  EXPECT_LT(Clock::now() - start, 300ms);
  for (auto& f : slow) EXPECT_EQ(f.get().body, "done");
}

TEST(ComputePool, EveryIndexRunsOnceWhateverTheCallers) {
  ComputePool pool(1);
  constexpr std::size_t count = 5000;
  // Each caller counts in its own slice of 5000: index 17 of caller 2 lands in slot 10017. After
  // 20 rounds a lost index leaves a slot below 20 and a repeated one lifts it above.
  std::vector<std::atomic<int>> hits(4 * count);
  std::vector<std::jthread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 20; ++round) {
        auto task = [&](std::size_t i) { hits[c * count + i].fetch_add(1); };
        pool.run(count, core::IndexTask(task));
      }
    });
  }
  // Destroying the jthreads joins them, so all counts are final before they are read.
  callers.clear();
  for (const auto& h : hits) ASSERT_EQ(h.load(), 20);

  // With no pool threads the caller has to do the work itself, which is why a plain int can count
  // it.
  ComputePool none(0);
  int ran = 0;
  auto task = [&](std::size_t) { ++ran; };
  none.run(7, core::IndexTask(task));
  EXPECT_EQ(ran, 7);
}

// A long search (a batch of many tasks, every thread helping) and a short one that comes in
// while it runs: the short one starts within a task of the long one and gets its share of the
// threads, so it ends while most of the long one is still to do.
TEST(ComputePool, AShortSearchIsNotHeldUpByALongOne) {
  ComputePool pool(4);
  constexpr std::size_t long_tasks = 400;
  constexpr auto task_time = 5ms;
  std::atomic<std::size_t> long_done{0};
  std::latch long_begun(1);
  auto long_search = std::async(std::launch::async, [&] {
    return run_to_end(run_on_compute(pool, [&] {
      auto task = [&](std::size_t) {
        if (long_done.fetch_add(1) == 8) long_begun.count_down();
        std::this_thread::sleep_for(task_time);
      };
      pool.run(long_tasks, core::IndexTask(task));
      return long_done.load();
    }));
  });
  long_begun.wait();  // every thread is in the long batch by now
  const auto short_done = run_to_end(run_on_compute(pool, [&] {
    std::atomic<int> ran{0};
    auto task = [&](std::size_t) {
      ++ran;
      std::this_thread::sleep_for(task_time);
    };
    pool.run(16, core::IndexTask(task));
    return long_done.load();
  }));
  ASSERT_TRUE(short_done);
  EXPECT_LT(*short_done, long_tasks / 2) << "the short search waited for the long one";
  EXPECT_EQ(long_search.get(), std::optional<std::size_t>(long_tasks));
}

TEST(ComputePool, SearchOnThePoolEqualsTheSearchOnOneThread) {
  const core::TleEntry e = iss_entry();
  const double start = core::whole_second_epoch_jd(e.elements) + 0.25;
  core::InlineRunner one;
  const auto alone =
      core::predict_passes(e.elements, core::default_observer(), start, 30.0, 0.0, one);
  const auto shared = core::predict_passes(e.elements, core::default_observer(), start, 30.0, 0.0,
                                           ComputePool::shared());
  // Guards the comparison below, which two empty lists would also pass.
  ASSERT_GT(alone.size(), 100u);
  EXPECT_EQ(shared, alone);
}

}  // namespace
}  // namespace orvane::app::testing
