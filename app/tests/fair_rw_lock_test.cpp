#include "concurrency/fair_rw_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using orvane::app::FairRwLock;
using namespace std::chrono_literals;

namespace {

// A task that takes the lock, notes when it got in, and holds the access until the test
// lets it go; lets a test arrange arrivals in an exact order on one thread.
struct Holder {
  std::string name;
  bool exclusive = false;
  bool acquired = false;
  bool aborted = false;
  std::shared_ptr<asio::steady_timer> gate;
};

void start(asio::io_context& ctx, FairRwLock& lock, Holder& h, std::vector<std::string>& order,
           asio::cancellation_slot slot = {}) {
  h.gate = std::make_shared<asio::steady_timer>(ctx, asio::steady_timer::time_point::max());
  // Parameters, not captures: a coroutine lambda's captures die with the lambda object.
  auto body = [](FairRwLock& l, Holder& me,
                 std::vector<std::string>& log) -> asio::awaitable<void> {
    try {
      if (me.exclusive) {
        auto g = co_await l.async_lock();
        me.acquired = true;
        log.push_back(me.name);
        boost::system::error_code ec;
        co_await me.gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
      } else {
        auto g = co_await l.async_lock_shared();
        me.acquired = true;
        log.push_back(me.name);
        boost::system::error_code ec;
        co_await me.gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
    } catch (const boost::system::system_error& e) {
      if (e.code() == asio::error::operation_aborted) me.aborted = true;
    }
  };
  if (slot.is_connected())
    asio::co_spawn(ctx, body(lock, h, order), asio::bind_cancellation_slot(slot, asio::detached));
  else
    asio::co_spawn(ctx, body(lock, h, order), asio::detached);
  ctx.poll();
  ctx.restart();
}

void finish(asio::io_context& ctx, Holder& h) {
  h.gate->cancel();
  ctx.poll();
  ctx.restart();
}

}  // namespace

TEST(FairRwLock, ReadersShareWritersExclude) {
  asio::io_context ctx;
  FairRwLock lock;
  std::vector<std::string> order;
  Holder r1{"r1"}, r2{"r2"}, w{"w", true};
  start(ctx, lock, r1, order);
  start(ctx, lock, r2, order);
  EXPECT_TRUE(r1.acquired && r2.acquired);
  EXPECT_EQ(lock.stats().readers, 2u);

  start(ctx, lock, w, order);
  EXPECT_FALSE(w.acquired);
  finish(ctx, r1);
  EXPECT_FALSE(w.acquired) << "one reader still holds";
  finish(ctx, r2);
  EXPECT_TRUE(w.acquired);
  EXPECT_TRUE(lock.stats().writer);
  EXPECT_FALSE(lock.try_lock_shared());
  finish(ctx, w);
  EXPECT_TRUE(lock.try_lock());
}

// Arrivals in this order, each while everything before it still holds or waits; the
// expected admission order and who is in after each release.
TEST(FairRwLock, ServesArrivalOrderAndAdmitsReaderRunsTogether) {
  asio::io_context ctx;
  FairRwLock lock;
  std::vector<std::string> order;
  Holder r1{"r1"}, w1{"w1", true}, r2{"r2"}, r3{"r3"}, w2{"w2", true}, r4{"r4"};
  for (Holder* h : {&r1, &w1, &r2, &r3, &w2, &r4}) start(ctx, lock, *h, order);

  // A waiting writer is not overtaken by the readers behind it, even though a reader holds.
  EXPECT_EQ(order, (std::vector<std::string>{"r1"}));
  EXPECT_EQ(lock.stats().waiting, 5u);
  EXPECT_FALSE(lock.try_lock_shared()) << "the queue is not empty";

  finish(ctx, r1);
  EXPECT_EQ(order, (std::vector<std::string>{"r1", "w1"}));
  finish(ctx, w1);
  // The two readers at the head come in together; the writer behind them still waits.
  EXPECT_EQ(order, (std::vector<std::string>{"r1", "w1", "r2", "r3"}));
  EXPECT_EQ(lock.stats().readers, 2u);
  finish(ctx, r3);
  EXPECT_FALSE(w2.acquired);
  finish(ctx, r2);
  EXPECT_EQ(order, (std::vector<std::string>{"r1", "w1", "r2", "r3", "w2"}));
  finish(ctx, w2);
  EXPECT_EQ(order.back(), "r4");
  finish(ctx, r4);
  EXPECT_EQ(lock.stats().readers, 0u);
  EXPECT_EQ(lock.stats().waiting, 0u);
}

TEST(FairRwLock, CancelledWriterLeavesQueueAndLetsReadersBehindIn) {
  asio::io_context ctx;
  FairRwLock lock;
  std::vector<std::string> order;
  asio::cancellation_signal cancel_w;
  Holder r1{"r1"}, w{"w", true}, r2{"r2"};
  start(ctx, lock, r1, order);
  start(ctx, lock, w, order, cancel_w.slot());
  start(ctx, lock, r2, order);
  EXPECT_FALSE(r2.acquired);

  cancel_w.emit(asio::cancellation_type::terminal);
  ctx.poll();
  ctx.restart();
  EXPECT_TRUE(w.aborted);
  EXPECT_FALSE(w.acquired);
  EXPECT_TRUE(r2.acquired) << "only the cancelled writer stood between r2 and the readers";
  EXPECT_EQ(lock.stats().waiting, 0u);
  finish(ctx, r1);
  finish(ctx, r2);
  EXPECT_TRUE(lock.try_lock());
}

TEST(FairRwLock, CancelAfterAdmissionKeepsTheAccessUntilTheGuardGoes) {
  asio::io_context ctx;
  FairRwLock lock;
  std::vector<std::string> order;
  asio::cancellation_signal cancel;
  Holder w{"w", true};
  start(ctx, lock, w, order, cancel.slot());
  ASSERT_TRUE(w.acquired);
  cancel.emit(asio::cancellation_type::terminal);  // lands on the gate wait, not on the lock
  ctx.poll();
  EXPECT_TRUE(lock.try_lock()) << "the coroutine unwound and its guard released the lock";
}

TEST(FairRwLock, ThrowingHolderReleases) {
  asio::io_context ctx;
  FairRwLock lock;
  bool caught = false;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        auto g = co_await lock.async_lock();
        throw std::runtime_error("build failed");
      },
      [&](std::exception_ptr e) { caught = e != nullptr; });
  ctx.run();
  EXPECT_TRUE(caught);
  EXPECT_TRUE(lock.try_lock());
}

// The runtime goes away with coroutines suspended: one holding the write lock, one queued
// for the read lock, and one whose admission was posted but never ran. Nothing may stay held.
TEST(FairRwLock, DestroyedCoroutinesRelease) {
  FairRwLock lock;
  {
    asio::io_context ctx;
    std::vector<std::string> order;
    Holder w{"w", true}, r{"r"};
    start(ctx, lock, w, order);
    start(ctx, lock, r, order);
    ASSERT_TRUE(w.acquired);
    ASSERT_FALSE(r.acquired);
    w.gate->cancel();  // w releases when this runs; r's admission is then posted, not run
    ctx.run_one();
  }
  const auto s = lock.stats();
  EXPECT_EQ(s.readers, 0u);
  EXPECT_FALSE(s.writer);
  EXPECT_EQ(s.waiting, 0u);
  EXPECT_TRUE(lock.try_lock());
}

TEST(FairRwLock, LockDestroyedWithWaitersAbortsThem) {
  asio::io_context ctx;
  auto lock = std::make_unique<FairRwLock>();
  auto held = lock->try_lock();
  std::vector<std::string> order;
  Holder r{"r"};
  start(ctx, *lock, r, order);
  lock.reset();
  ctx.poll();
  EXPECT_TRUE(r.aborted);
  held.reset();  // the guard outlived its lock: harmless
}

// Many readers and writers on a thread pool: a writer is always alone, readers overlap.
TEST(FairRwLock, ExclusionHoldsAcrossThreads) {
  asio::thread_pool pool(4);
  FairRwLock lock;
  std::atomic<int> readers_in{0}, writers_in{0}, violations{0}, max_readers{0};
  std::atomic<int> done{0};
  constexpr int tasks = 200;
  for (int i = 0; i < tasks; ++i) {
    asio::co_spawn(
        pool,
        [&, i]() -> asio::awaitable<void> {
          asio::steady_timer t(co_await asio::this_coro::executor);
          for (int k = 0; k < 20; ++k) {
            if ((i + k) % 7 == 0) {
              auto g = co_await lock.async_lock();
              if (writers_in.fetch_add(1) != 0 || readers_in.load() != 0) ++violations;
              t.expires_after(10us);
              co_await t.async_wait(asio::use_awaitable);
              writers_in.fetch_sub(1);
            } else {
              auto g = co_await lock.async_lock_shared();
              const int now = readers_in.fetch_add(1) + 1;
              if (writers_in.load() != 0) ++violations;
              int seen = max_readers.load();
              while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {
              }
              t.expires_after(10us);
              co_await t.async_wait(asio::use_awaitable);
              readers_in.fetch_sub(1);
            }
          }
          ++done;
        },
        asio::detached);
  }
  pool.join();
  EXPECT_EQ(done.load(), tasks);
  EXPECT_EQ(violations.load(), 0);
  EXPECT_GT(max_readers.load(), 1);
  EXPECT_TRUE(lock.try_lock());
}
