// A search whose client hangs up stops within the tasks already begun and leaves the compute
// pool free: the real server, a real pool and a real client socket that closes (or resets).
// And a long search over its own copy of the list never holds up a short one behind a refresh
// waiting to swap the list.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "api/compute.hpp"
#include "counting_entry_list.hpp"
#include "elements/tle_list.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto task_time = 20ms;

// What the slow search did: how many of its tasks ran, and whether it has ended.
struct SearchRecord {
  std::atomic<int> ran{0};
  std::atomic<bool> ended{false};
  std::atomic<bool> stopped{false};
  Clock::time_point ended_at;
};

// GET /api/v1/slow?n=N: N tasks of 20 ms on the pool (over a copy of the list with
// ListHold::copy); GET /api/v1/quick: one job, no tasks.
template <class List>
Router cancel_routes(ComputePool& pool, List& list, SearchRecord& record,
                     ListHold slow_hold = ListHold::whole_search) {
  Router api;
  api.get("/v1/slow", [&](const Request& request) -> net::awaitable<Response> {
    auto read = [](std::string_view raw) -> std::expected<int, HttpError> {
      return raw.starts_with("n=") ? std::stoi(std::string(raw.substr(2))) : 100;
    };
    auto answer = [&](int n, std::span<const core::TleEntry>, core::IndexRunner& runner) {
      auto task = [&](std::size_t) {
        ++record.ran;
        std::this_thread::sleep_for(task_time);
      };
      runner.run(static_cast<std::size_t>(n), core::IndexTask(task));
      record.ended_at = Clock::now();
      record.stopped = request.client_gone();
      record.ended = true;
      return text_response(http::status::ok, "done " + std::to_string(record.ran.load()));
    };
    Response r = co_await answer_on_compute(request, list, pool, read, answer, slow_hold);
    co_return r;
  });
  api.get("/v1/quick", [&](const Request& request) -> net::awaitable<Response> {
    auto read = [](std::string_view) -> std::expected<int, HttpError> { return 0; };
    auto answer = [](int, std::span<const core::TleEntry>, core::IndexRunner&) {
      return text_response(http::status::ok, "quick");
    };
    Response r = co_await answer_on_compute(request, list, pool, read, answer);
    co_return r;
  });
  Router top;
  top.nest("/api", api);
  return top;
}

enum class Leaving { close, reset, stays };

TEST(SearchCancel, AClientThatHangsUpStopsItsSearchAndFreesThePool) {
  struct Case {
    const char* what;
    Leaving leaving;
    int tasks;
  };
  const Case cases[] = {
      {"closes its socket", Leaving::close, 400},
      {"resets the connection", Leaving::reset, 400},
      {"waits for the answer", Leaving::stays, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComputePool pool(2);
    CountingEntryList list;
    SearchRecord record;
    TestBackend server(cancel_routes(pool, list, record));

    net::io_context io;
    tcp::socket client(io);
    client.connect(tcp::endpoint(net::ip::address_v4::loopback(), server.port()));
    const std::string ask = "GET /api/v1/slow?n=" + std::to_string(c.tasks) +
                            " HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
    net::write(client, net::buffer(ask));
    const auto begun_by = Clock::now() + 5s;
    while (record.ran == 0 && Clock::now() < begun_by) std::this_thread::sleep_for(1ms);
    ASSERT_GT(record.ran.load(), 0);

    if (c.leaving == Leaving::stays) {
      beast::flat_buffer buffer;
      http::response<http::string_body> reply;
      http::read(client, buffer, reply);
      EXPECT_EQ(reply.result_int(), 200u);
      EXPECT_EQ(reply.body(), "done " + std::to_string(c.tasks));
      EXPECT_FALSE(record.stopped);
      continue;
    }
    if (c.leaving == Leaving::reset) client.set_option(net::socket_base::linger(true, 0));
    client.close();
    const auto left = Clock::now();
    // Within the tasks already begun (one each), far inside the second the page may wait.
    while (!record.ended && Clock::now() < left + 5s) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(record.ended);
    EXPECT_LT(record.ended_at - left, 1s);
    EXPECT_TRUE(record.stopped);
    EXPECT_LT(record.ran.load(), c.tasks / 2);

    // The pool's threads are free for the next search at once.
    const auto asked = Clock::now();
    const Reply quick = server.get("/api/v1/quick");
    EXPECT_EQ(quick.status, 200u);
    EXPECT_EQ(quick.body, "quick");
    EXPECT_LT(Clock::now() - asked, 500ms);
  }
}

// A refresh that wants to swap the list while a long search runs (a writer, which later
// readers queue behind): the long search works on its copy and has given the lock back, so
// the swap happens and a short search answers long before the long one ends.
TEST(SearchFairness, ALongSearchOverItsCopyLetsTheListBeSwapped) {
  for (const ListHold hold : {ListHold::copy, ListHold::whole_search}) {
    const bool copies = hold == ListHold::copy;
    SCOPED_TRACE(copies ? "over a copy" : "holding the list");
    ComputePool pool(2);
    TleList list;
    list.entries.resize(3);
    SearchRecord record;
    TestBackend server(cancel_routes(pool, list, record, hold));
    const int tasks = copies ? 200 : 40;
    auto slow = std::async(std::launch::async,
                           [&] { return server.get("/api/v1/slow?n=" + std::to_string(tasks)); });
    const auto begun_by = Clock::now() + 5s;
    while (record.ran == 0 && Clock::now() < begun_by) std::this_thread::sleep_for(1ms);
    ASSERT_GT(record.ran.load(), 0);

    net::io_context io;
    std::atomic<bool> swapped{false};
    net::co_spawn(
        io,
        [&]() -> net::awaitable<void> {
          auto write = co_await list.lock.async_lock();
          list.entries.resize(1);
          swapped = true;
        },
        net::detached);
    std::jthread writer([&] { io.run(); });
    std::this_thread::sleep_for(50ms);  // the writer is queued (or done)

    const Reply quick = server.get("/api/v1/quick");
    EXPECT_EQ(quick.status, 200u);
    // Over a copy the short search is done while most of the long one is still to do; holding
    // the list, it waits behind the writer until the long search ends.
    if (copies) {
      EXPECT_TRUE(swapped);
      EXPECT_FALSE(record.ended);
      EXPECT_LT(record.ran.load(), tasks / 2);
    } else {
      EXPECT_TRUE(record.ended);
    }
    EXPECT_EQ(slow.get().body, "done " + std::to_string(tasks));
  }
}

}  // namespace
}  // namespace orvane::app::testing
