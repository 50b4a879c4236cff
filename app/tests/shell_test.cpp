// The start-up hook on a host without a window: where it points the backend, that it starts
// the backend before waiting, and that it succeeds whether or not the backend comes up.

#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <mutex>

#include "log/log.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using orvane::app::ProbeOptions;

class FakeHost final : public orvane::app::WindowHost {
 public:
  FakeHost(asio::any_io_executor runtime, std::expected<std::filesystem::path, std::string> dir)
      : WindowHost(std::move(runtime)), dir_(std::move(dir)) {}
  std::expected<void, std::string> run(const orvane::app::SetupHook& hook) override {
    return hook(*this);
  }
  std::expected<std::filesystem::path, std::string> resource_dir() const override { return dir_; }

 private:
  std::expected<std::filesystem::path, std::string> dir_;
};

// Stands in for run_backend: records its argument, then answers one health request with 200
// on the probe's port, the way the real backend becomes ready after start-up.
struct FakeBackend {
  tcp::acceptor* acceptor;
  std::mutex mutex;
  // The outer optional tells whether the backend was called at all and the inner one holds its
  // argument, so a call with nullopt stays distinct from no call.
  std::optional<std::optional<std::filesystem::path>> seen;

  asio::awaitable<void> operator()(std::optional<std::filesystem::path> frontend_dir) {
    {
      std::lock_guard lock(mutex);
      seen = frontend_dir;
    }
    if (acceptor == nullptr) co_return;
    auto socket = co_await acceptor->async_accept(asio::use_awaitable);
    constexpr std::string_view ok =
        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(ok), asio::use_awaitable);
  }
};

TEST(OnSetup, PointsTheBackendAtStaticAndWaitsForIt) {
  orvane::log::init_logging("info");
  struct Case {
    const char* name;
    std::expected<std::filesystem::path, std::string> resource_dir;
    bool backend_answers;
    std::optional<std::filesystem::path> frontend_dir;
  };
  const Case cases[] = {
      {"resource dir known, backend ready", std::filesystem::path("/opt/orvane"), true,
       std::filesystem::path("/opt/orvane/static")},
      {"no resource dir: no page directory, no report", std::unexpected("no executable path"), true,
       std::nullopt},
      {"backend never ready: still a success", std::filesystem::path("/opt/orvane"), false,
       std::filesystem::path("/opt/orvane/static")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::thread_pool runtime(2);
    tcp::acceptor acceptor(runtime, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ProbeOptions probe;
    // Port 0 let the system pick a free port. It has to be read before the close below, since a
    // closed acceptor has no local endpoint to ask.
    probe.port = acceptor.local_endpoint().port();
    probe.pause = 1ms;
    probe.attempts = 5;
    probe.attempt_limit = 200ms;
    if (!c.backend_answers) acceptor.close();  // nothing listening at all
    FakeBackend backend{c.backend_answers ? &acceptor : nullptr, {}, {}};
    FakeHost host(runtime.get_executor(), c.resource_dir);

    testing::internal::CaptureStderr();
    const auto result = host.run([&](orvane::app::WindowHost& h) {
      return orvane::app::on_setup(
          h, [&](auto dir) { return backend(std::move(dir)); }, probe);
    });
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(result.has_value());
    // Waits for the pool's work to end: the coroutine borrows backend and acceptor, both locals of
    // this iteration, and the reads of seen below take no lock.
    runtime.join();
    ASSERT_TRUE(backend.seen.has_value()) << "the backend was never started";
    EXPECT_EQ(*backend.seen, c.frontend_dir);
    // The report must appear exactly when nothing answers, so a missing resource directory alone
    // must not produce it.
    EXPECT_EQ(log.find("did not become ready") != std::string::npos, !c.backend_answers) << log;
  }
}

}  // namespace
