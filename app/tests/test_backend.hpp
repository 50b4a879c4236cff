#pragma once

// An in-process backend on an ephemeral port, and a plain HTTP client to talk to it.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "concurrency/runtime.hpp"
#include "http/server.hpp"
#include "log/log.hpp"

namespace orvane::app::testing {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using net::ip::tcp;

// Every log line of the process, from the first call on.
class LogCapture {
 public:
  static LogCapture& instance() {
    static LogCapture capture;
    return capture;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  LogCapture() {
    ::unsetenv("ORVANE_LOG");
    ::setenv("NO_COLOR", "1", 1);
    log::init_logging("debug");
    log::set_line_writer([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Reply {
  unsigned status = 0;
  http::fields headers;
  std::string body;
  std::string header(http::field f) const { return std::string(headers[f]); }
  bool has(http::field f) const { return headers.find(f) != headers.end(); }
};

class TestBackend {
 public:
  explicit TestBackend(BackendOptions options = {}, unsigned short port = 0) {
    LogCapture::instance();
    options.listen_at = tcp::endpoint(net::ip::address_v4::loopback(), port);
    // Tests never reach the real element service: unless a test brings its own (a local
    // fixture), the refresh task asks a loopback port where nobody listens, fails at once
    // and waits its six hours.
    if (!options.tle_refresh)
      options.tle_refresh = RefreshOptions{FetchOptions{.base = "http://127.0.0.1:9"}};
    // Nor the user's own settings: without folders of its own a test neither reads nor writes
    // any.
    if (!options.settings_dirs) options.settings_dirs = SettingsDirs{};
    auto bound = std::make_shared<std::promise<unsigned short>>();
    auto bound_future = bound->get_future();
    options.on_listening = [bound](const tcp::endpoint& e) { bound->set_value(e.port()); };
    net::co_spawn(runtime_.executor(), run_backend(std::move(options)),
                  [this](std::exception_ptr) { ended_.set_value(); });
    // Either bound, or run_backend gave up (the bind-failure test waits on ended() itself).
    port_ = port;
    if (port == 0) {
      if (bound_future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "backend did not start listening";
        return;
      }
      port_ = bound_future.get();
    }
  }

  // A bare server with the given routes (no run_backend), for exercising the server itself.
  explicit TestBackend(Router router, ServerLimits limits = {}) {
    LogCapture::instance();
    acceptor_.emplace(runtime_.executor(), tcp::endpoint(net::ip::address_v4::loopback(), 0));
    auto server = std::make_shared<Server>();
    server->router = std::move(router);
    server->limits = limits;
    port_ = acceptor_->local_endpoint().port();
    server->port = port_;
    net::co_spawn(runtime_.executor(), accept_loop(*acceptor_, server), net::detached);
  }

  unsigned short port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::shared_future<void> ended() { return ended_future_; }

  Reply request(http::verb method, std::string_view target, std::string body = {},
                std::vector<std::pair<http::field, std::string>> headers = {}) const {
    std::vector<std::pair<std::string, std::string>> named;
    for (auto& [f, v] : headers) named.emplace_back(std::string(http::to_string(f)), v);
    return request_named(std::string(http::to_string(method)), target, std::move(body),
                         std::move(named));
  }

  Reply get(std::string_view target) const { return request(http::verb::get, target); }

  // The same with any method text (including ones HTTP does not know) and header names.
  Reply request_named(std::string method, std::string_view target, std::string body,
                      std::vector<std::pair<std::string, std::string>> headers) const {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_));
    http::request<http::string_body> req;
    req.method_string(method);
    req.target(target);
    req.version(11);
    req.set(http::field::host, host());
    for (auto& [name, value] : headers) req.set(name, value);
    req.body() = std::move(body);
    if (!req.body().empty() || method == "PUT" || method == "POST") req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    if (method == "HEAD") parser.skip(true);
    http::read(socket, buffer, parser);
    Reply reply;
    auto res = parser.release();
    reply.status = res.result_int();
    reply.body = std::move(res.body());
    reply.headers = std::move(static_cast<http::fields&>(res));
    return reply;
  }

 private:
  unsigned short port_ = 0;
  std::promise<void> ended_;
  std::shared_future<void> ended_future_ = ended_.get_future().share();
  Runtime runtime_{2};
  std::optional<tcp::acceptor> acceptor_;

 public:
  ~TestBackend() { runtime_.stop(); }  // first: no task may outlive what it touches
};

}  // namespace orvane::app::testing
