#include "shell/probe.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "log/log.hpp"

namespace orvane::app {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view health_path = "/api/v1/health";

// A fresh connection per attempt: a half-dead socket from an earlier try can never make a
// later one fail or pass.
asio::awaitable<bool> health_is_2xx(const ProbeOptions& options) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(options.host, ec);
  if (ec) co_return false;
  tcp::socket socket(co_await asio::this_coro::executor);
  if (auto [e] = co_await socket.async_connect(tcp::endpoint(address, options.port), nothrow); e)
    co_return false;

  http::request<http::empty_body> request{http::verb::get, health_path, 11};
  request.set(http::field::host, fmt::format("{}:{}", options.host, options.port));
  if (auto [e, n] = co_await http::async_write(socket, request, nothrow); e) co_return false;

  boost::beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  if (auto [e, n] = co_await http::async_read_header(socket, buffer, parser, nothrow); e)
    co_return false;
  co_return http::to_status_class(parser.get().result_int()) == http::status_class::successful;
}

asio::awaitable<bool> attempt_within_limit(const ProbeOptions& options) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer limit(co_await asio::this_coro::executor, options.attempt_limit);
  // Whichever ends first cancels the other; a timed-out attempt is a failed one.
  auto first = co_await (health_is_2xx(options) || limit.async_wait(nothrow));
  co_return first.index() == 0 && std::get<0>(first);
}

}  // namespace

std::string health_url(const ProbeOptions& options) {
  return fmt::format("http://{}:{}{}", options.host, options.port, health_path);
}

asio::awaitable<ProbeOutcome> wait_for_backend(ProbeOptions options) {
  ProbeOutcome outcome;
  const auto executor = co_await asio::this_coro::executor;
  // The runtime has several threads; the two halves of an attempt (request and time limit)
  // cancel each other, so they must never run at the same time.
  const auto attempt_strand = asio::make_strand(executor);
  asio::steady_timer pause(executor);
  while (outcome.attempts < options.attempts) {
    ++outcome.attempts;
    if (co_await asio::co_spawn(attempt_strand, attempt_within_limit(options),
                                asio::use_awaitable)) {
      outcome.ready = true;
      co_return outcome;
    }
    pause.expires_after(options.pause);
    co_await pause.async_wait(nothrow);
  }
  log::warn("backend did not become ready in 5s");
  co_return outcome;
}

}  // namespace orvane::app
