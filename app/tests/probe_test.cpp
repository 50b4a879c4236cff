// The readiness probe against real sockets: a scripted HTTP fixture on 127.0.0.1 counts the
// requests it sees; "nothing listening" is a port that was just released.

#include "shell/probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using orvane::app::ProbeOptions;
using orvane::app::ProbeOutcome;
using namespace std::chrono_literals;

// Searched for word for word in the captured log. The 5s is fixed text: the warning reads the same
// when a test sets other attempts and time limits.
constexpr std::string_view warning = "backend did not become ready in 5s";

// What the fixture does with its n-th request (1-based).
enum class Reply {
  ok_200,
  no_content_204,
  moved_301,
  not_found_404,
  unavailable_503,
  hang_up,
  silent,
  garbage
};

// An empty result tells answer() to send nothing, which is how hang_up closes without a reply. The
// fixed Content-Length of 2 matches the body "{}" and must change with it.
std::string reply_text(Reply r) {
  auto status = [](std::string_view line) {
    return "HTTP/1.1 " + std::string(line) +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  };
  switch (r) {
    case Reply::ok_200:
      return status("200 OK");
    case Reply::no_content_204:
      return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    case Reply::moved_301:
      return status("301 Moved Permanently");
    case Reply::not_found_404:
      return status("404 Not Found");
    case Reply::unavailable_503:
      return status("503 Service Unavailable");
    case Reply::garbage:
      return "hello there\r\n\r\n";
    case Reply::hang_up:
    case Reply::silent:
      break;
  }
  return {};
}

// Runs its own io_context on one thread, where connections are accepted and answered. The test
// thread reads results meanwhile, so the count is atomic and the first request is kept under a
// mutex.
class HealthFixture {
 public:
  // Port 0 lets the system choose a free one, which port() then reports. The acceptor is already
  // listening before the thread starts, so a client may connect as soon as the constructor
  // returns.
  explicit HealthFixture(std::function<Reply(int)> script, std::uint16_t port = 0)
      : script_(std::move(script)),
        acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)) {
    asio::co_spawn(ioc_, serve(), asio::detached);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  // serve() never finishes by itself, so the context must be stopped before the join or the join
  // would wait for ever. Joining here also keeps the thread from touching members that are being
  // destroyed.
  ~HealthFixture() {
    ioc_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  int requests() const { return requests_.load(); }
  std::string first_request() const {
    std::lock_guard lock(mutex_);
    return first_request_;
  }

 private:
  asio::awaitable<void> serve() {
    for (;;) {
      auto socket =
          std::make_shared<tcp::socket>(co_await acceptor_.async_accept(asio::use_awaitable));
      // A coroutine per connection lets the next one be accepted while an earlier one is still
      // being read or written.
      asio::co_spawn(ioc_, answer(socket), asio::detached);
    }
  }
  asio::awaitable<void> answer(std::shared_ptr<tcp::socket> socket) {
    std::string request;
    co_await asio::async_read_until(*socket, asio::dynamic_buffer(request), "\r\n\r\n",
                                    asio::use_awaitable);
    // Counted only once a whole request head has arrived, so a bare connection does not add to
    // requests().
    const int n = ++requests_;
    if (n == 1) {
      std::lock_guard lock(mutex_);
      first_request_ = request;
    }
    const Reply reply = script_(n);
    if (reply == Reply::silent) {
      kept_.push_back(socket);  // held open, never answered, until the fixture goes
      co_return;
    }
    if (const std::string text = reply_text(reply); !text.empty())
      co_await asio::async_write(*socket, asio::buffer(text), asio::use_awaitable);
    socket->close();
  }

  std::function<Reply(int)> script_;
  // Declared before the acceptor and the kept sockets, which use it: members are built in this
  // order and destroyed in reverse.
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::string first_request_;
  // Touched by the io thread alone while it runs, hence no lock.
  std::vector<std::shared_ptr<tcp::socket>> kept_;
};

// Binds to a port the system picks, notes its number and closes the acceptor on return, leaving a
// port where connections are refused.
std::uint16_t released_port() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// Leaves the number of attempts at its default, which the test with nothing listening expects to
// be 50.
ProbeOptions fast_options(std::uint16_t port) {
  ProbeOptions o;
  o.port = port;
  o.pause = 1ms;  // the count matters here, not the timing
  o.attempt_limit = 500ms;
  return o;
}

struct ProbeRun {
  ProbeOutcome outcome;
  std::string log;
};

// Runs one probe to its end on the calling thread. run() returns when the coroutine is done, so
// get() does not block, and it rethrows whatever the coroutine threw. The capture has to begin
// before the run and is ended by reading it.
ProbeRun probe(const ProbeOptions& options) {
  testing::internal::CaptureStderr();
  asio::io_context ioc;
  auto done = asio::co_spawn(ioc, orvane::app::wait_for_backend(options), asio::use_future);
  ioc.run();
  ProbeOutcome outcome = done.get();
  return {outcome, testing::internal::GetCapturedStderr()};
}

// Counts matches that do not overlap, going on after the end of each. The searched text must not
// be empty, or the position would never advance.
int count_of(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

class ProbeTest : public testing::Test {
 protected:
  // The logger is set up before a capture begins; gtest redirects the stderr descriptor itself, so
  // later output is still caught.
  static void SetUpTestSuite() { orvane::log::init_logging("info"); }
};

TEST_F(ProbeTest, NothingListeningMeansFiftyAttemptsThenOneWarning) {
  const ProbeRun run = probe(fast_options(released_port()));
  EXPECT_FALSE(run.outcome.ready);
  EXPECT_EQ(run.outcome.attempts, 50);
  EXPECT_EQ(count_of(run.log, warning), 1) << run.log;
}

struct ScriptCase {
  const char* name;
  std::function<Reply(int)> script;
  int attempts;  // allowed by the options
  bool ready;
  int requests;  // seen by the fixture, which is also the probe's attempt count
};

// The scripts with a change pin the count. With n <= 3 giving 503, the fourth request gets 200, so
// attempts and requests are both 4. With n < 5 and five attempts allowed, the last one still
// counts as ready.
TEST_F(ProbeTest, OnlyATwoHundredClassAnswerCountsAsReady) {
  const std::vector<ScriptCase> cases = {
      {"200 at once", [](int) { return Reply::ok_200; }, 50, true, 1},
      {"204 at once", [](int) { return Reply::no_content_204; }, 50, true, 1},
      {"503 throughout", [](int) { return Reply::unavailable_503; }, 50, false, 50},
      {"404 throughout", [](int) { return Reply::not_found_404; }, 50, false, 50},
      {"301 throughout", [](int) { return Reply::moved_301; }, 6, false, 6},
      {"garbage", [](int) { return Reply::garbage; }, 6, false, 6},
      {"hangs up without answering", [](int) { return Reply::hang_up; }, 6, false, 6},
      {"503 three times, then 200",
       [](int n) { return n <= 3 ? Reply::unavailable_503 : Reply::ok_200; }, 50, true, 4},
      {"200 on the very last attempt",
       [](int n) { return n < 5 ? Reply::unavailable_503 : Reply::ok_200; }, 5, true, 5},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case starts the request number at 1 again, which the scripts rely on.
    HealthFixture fixture(c.script);
    ProbeOptions options = fast_options(fixture.port());
    options.attempts = c.attempts;
    const ProbeRun run = probe(options);
    EXPECT_EQ(run.outcome.ready, c.ready);
    EXPECT_EQ(run.outcome.attempts, c.requests);
    EXPECT_EQ(fixture.requests(), c.requests);
    EXPECT_EQ(count_of(run.log, warning), c.ready ? 0 : 1) << run.log;
  }
}

TEST_F(ProbeTest, SendsOnePlainGetForTheHealthPath) {
  HealthFixture fixture([](int) { return Reply::ok_200; });
  probe(fast_options(fixture.port()));
  const std::string request = fixture.first_request();
  EXPECT_TRUE(request.starts_with("GET /api/v1/health HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(fixture.port()) + "\r\n"),
            std::string::npos)
      << request;
  EXPECT_EQ(orvane::app::health_url(ProbeOptions{}), "http://127.0.0.1:13742/api/v1/health");
}

TEST_F(ProbeTest, AListenerThatAppearsDuringTheProbeIsFound) {
  const std::uint16_t port = released_port();
  ProbeOptions options = fast_options(port);
  // At 10 ms a pause, fifty attempts span about half a second, so a listener that appears after
  // 100 ms falls well inside: some attempts fail first and some are left over.
  options.pause = 10ms;
  std::unique_ptr<HealthFixture> late;
  std::thread binder([&] {
    std::this_thread::sleep_for(100ms);
    late = std::make_unique<HealthFixture>([](int) { return Reply::ok_200; }, port);
  });
  const ProbeRun run = probe(options);
  // Joining before late is read makes the pointer set by the other thread visible here.
  binder.join();
  EXPECT_TRUE(run.outcome.ready);
  EXPECT_GT(run.outcome.attempts, 1);
  EXPECT_LT(run.outcome.attempts, 50);
  EXPECT_EQ(late->requests(), 1);
  EXPECT_EQ(count_of(run.log, warning), 0) << run.log;
}

// The fixture reads each request and keeps the socket open, so only the 50 ms limit can end an
// attempt. All three requests are still counted, and giving up logs a single warning.
TEST_F(ProbeTest, AListenerThatNeverAnswersCostsOneTimeLimitPerAttempt) {
  HealthFixture fixture([](int) { return Reply::silent; });
  ProbeOptions options = fast_options(fixture.port());
  options.attempts = 3;
  options.attempt_limit = 50ms;
  const ProbeRun run = probe(options);
  EXPECT_FALSE(run.outcome.ready);
  EXPECT_EQ(run.outcome.attempts, 3);
  EXPECT_EQ(fixture.requests(), 3);
  EXPECT_EQ(count_of(run.log, warning), 1);
}

}  // namespace
