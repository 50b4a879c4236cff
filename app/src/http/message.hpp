#pragma once

// What a handler sees and returns. Handlers never touch a socket: a plain handler is a
// function from (request, state) to a Response, and the connection does all reading and
// writing. Long-lived bodies (the event stream) use a streaming handler instead, which gets a
// ResponseStream to push its body through; see router.hpp.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::app {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

// Largest request body the backend reads; anything bigger is answered 413 unread.
inline constexpr std::size_t max_request_body_bytes = 16 * 1024;

struct Request {
  http::request<http::string_body> message;  // method, target, headers, body as received
  std::string path;                          // the raw path of the target, before any '?'
  std::string query;                         // the raw text after '?', empty when none
  std::vector<std::string> segments;         // the path's segments, percent-decoded
  std::vector<std::pair<std::string, std::string>> params;  // ":name" captures, percent-decoded
  // Raised by the connection when the client hangs up while an asynchronous handler builds
  // the answer: nobody will read it, so a search may stop. Null when nobody watches.
  std::shared_ptr<const std::atomic<bool>> hung_up;

  bool client_gone() const { return hung_up && hung_up->load(std::memory_order_relaxed); }

  // A path parameter by name; empty when the route has no such parameter.
  std::string_view param(std::string_view name) const;
};

// A file answered from disk; the connection reads and sends it in 64 KiB chunks.
struct FileBody {
  std::shared_ptr<beast::file> file;
  std::uint64_t size = 0;
};

struct Response {
  http::status status = http::status::ok;
  http::fields headers;
  // Shared text lets many responses send one serialised snapshot without copying it.
  std::variant<std::string, std::shared_ptr<const std::string>, FileBody> body;

  std::uint64_t body_size() const;
};

// Every status the backend produces is built here, so each failure has one wire form.
Response empty_response(http::status status);
Response json_response(std::string body, http::status status = http::status::ok);
Response json_response(std::shared_ptr<const std::string> body,
                       http::status status = http::status::ok);
Response text_response(http::status status, std::string text);
Response method_not_allowed(std::string_view allow);
Response redirect_response(std::string_view location);  // 307

// A refused request. Statuses with a reason the client can act on (400, 403, 413, 415) carry
// it as plain text; the rest (404, 405, 500, 503) have empty bodies, as the API has always
// answered them (a 405 names the allowed methods in its Allow header).
struct HttpError {
  http::status status;
  std::string reason;
};
Response error_response(const HttpError& error);

// Headers every answer carries, whatever its route: no content-type guessing by the browser,
// and no page of another site may frame ours (Settings included).
void set_guard_headers(http::fields& headers);

// Whether the browser says the request comes from a page of another site (a foreign page can
// start searches with a plain GET). Same-origin, same-site, "none" and no header at all (curl,
// the desktop window) are ours.
bool is_cross_site(const http::fields& headers);

// The body side of a streaming route. Write the head once, then chunks; every write reports
// false once the client has gone (or the request was HEAD, which gets the head only), and the
// handler should then return. The connection closes when the handler returns.
class ResponseStream {
 public:
  // A write that makes no progress for `write_timeout` ends the stream (a client that stopped
  // reading must not hold its connection for ever).
  ResponseStream(beast::tcp_stream& stream, const Request& request, bool head_only,
                 std::chrono::milliseconds write_timeout = std::chrono::seconds(60))
      : stream_(stream), request_(request), head_only_(head_only), write_timeout_(write_timeout) {}

  net::awaitable<bool> write_head(http::status status, http::fields headers);
  net::awaitable<bool> write_chunk(std::string_view data);
  bool client_gone() const { return gone_; }
  // Told when a write starts waiting for the client and when it is done, so the connection can
  // tell a slow reader from one that keeps up.
  void on_writing(std::function<void(bool)> hook) { on_writing_ = std::move(hook); }
  net::any_io_executor get_executor() { return stream_.get_executor(); }

  // For the connection: what was sent.
  bool head_written() const { return head_written_; }
  http::status status() const { return status_; }
  net::awaitable<void> finish();

 private:
  beast::tcp_stream& stream_;
  const Request& request_;
  bool head_only_;
  std::chrono::milliseconds write_timeout_;
  bool head_written_ = false;
  bool gone_ = false;
  http::status status_ = http::status::ok;
  std::function<void(bool)> on_writing_;
};

}  // namespace orvane::app
