#include "http/server.hpp"

#include <fmt/format.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cerrno>
#include <chrono>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>

#include "log/log.hpp"
#include "text/ascii.hpp"

namespace orvane::app {
namespace {

using net::ip::tcp;
using Clock = std::chrono::steady_clock;
auto awaitable_ec(beast::error_code& ec) { return net::redirect_error(net::use_awaitable, ec); }

constexpr std::size_t file_chunk_bytes = 64 * 1024;

std::string_view version_text(unsigned version) { return version == 10 ? "HTTP/1.0" : "HTTP/1.1"; }

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() /
         1000.0;
}

// The request-logging layer: one "started" event when the head has arrived, one "finished"
// (and for server errors a "response failed") once the answer is out.
class RequestLog {
 public:
  explicit RequestLog(const http::request_header<>& head)
      : method_(head.method_string()), uri_(head.target()), version_(version_text(head.version())) {
    log::debug("started processing request",
               {{"method", method_}, {"uri", uri_}, {"version", version_}});
  }

  void finished(http::status status) const {
    const double latency_ms = milliseconds_since(start_);
    const unsigned code = static_cast<unsigned>(status);
    log::debug("finished processing request", {{"method", method_},
                                               {"uri", uri_},
                                               {"version", version_},
                                               {"status", code},
                                               {"latency_ms", latency_ms}});
    if (code >= 500 && code <= 599) {
      log::error("response failed", {{"method", method_},
                                     {"uri", uri_},
                                     {"class", fmt::format("server error {}", code)},
                                     {"latency_ms", latency_ms}});
    }
  }

  void body_failed(std::string_view why) const {
    log::error("response failed", {{"method", method_},
                                   {"uri", uri_},
                                   {"class", why},
                                   {"latency_ms", milliseconds_since(start_)}});
  }

 private:
  std::string method_;
  std::string uri_;
  std::string_view version_;
  Clock::time_point start_ = Clock::now();
};

// Sends `response` (headers only for HEAD). False when the connection can no longer be used.
net::awaitable<bool> write_response(beast::tcp_stream& stream, unsigned version, Response& response,
                                    bool head_only, bool keep_alive, const RequestLog& request_log,
                                    std::chrono::milliseconds write_timeout) {
  http::response<http::empty_body> head{response.status, version};
  static_cast<http::fields&>(head) = std::move(response.headers);
  set_guard_headers(head);
  head.keep_alive(keep_alive);
  head.content_length(response.body_size());
  http::response_serializer<http::empty_body> sr{head};
  request_log.finished(response.status);
  beast::error_code ec;
  // Each write gets the whole limit: a slow reader is fine, one that stopped reading is not.
  stream.expires_after(write_timeout);
  co_await http::async_write_header(stream, sr, awaitable_ec(ec));
  if (ec) co_return false;
  if (head_only) {
    stream.expires_never();
    co_return true;
  }

  stream.expires_after(write_timeout);
  if (const auto* text = std::get_if<std::string>(&response.body)) {
    co_await net::async_write(stream, net::buffer(*text), awaitable_ec(ec));
  } else if (const auto* shared = std::get_if<std::shared_ptr<const std::string>>(&response.body)) {
    if (*shared) co_await net::async_write(stream, net::buffer(**shared), awaitable_ec(ec));
  } else {
    const FileBody& file = std::get<FileBody>(response.body);
    auto chunk = std::make_unique<char[]>(file_chunk_bytes);
    std::uint64_t left = file.size;
    while (left > 0 && !ec) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, file_chunk_bytes));
      beast::error_code read_ec;
      const std::size_t got = file.file->read(chunk.get(), want, read_ec);
      if (read_ec || got == 0) {
        // The length is already promised: all we can do is cut the connection.
        request_log.body_failed(read_ec ? read_ec.message() : "file shrank while being sent");
        co_return false;
      }
      stream.expires_after(write_timeout);
      co_await net::async_write(stream, net::buffer(chunk.get(), got), awaitable_ec(ec));
      left -= got;
    }
  }
  stream.expires_never();
  co_return !ec;
}

// Every Response handed to a coroutine here is a named local first: see the g++ 12 note in
// concurrency/runtime.hpp.
Response bad_request(std::string reason) {
  return error_response({http::status::bad_request, std::move(reason)});
}

Response too_large() {
  return error_response({http::status::payload_too_large,
                         fmt::format("the body must not exceed {} bytes", max_request_body_bytes)});
}

// Runs the handler a request resolved to. Exceptions never reach the connection: they become
// 500 (and the logging layer reports it).
net::awaitable<Response> run_handler(const Handler& handler, const Request& request) {
  try {
    if (const auto* plain = std::get_if<PlainHandler>(&handler)) co_return (*plain)(request);
    co_return co_await std::get<AsyncHandler>(handler)(request);
  } catch (const std::exception& e) {
    log::error("handler failed", {{"uri", request.message.target()}, {"error", e.what()}});
  } catch (...) {
    log::error("handler failed", {{"uri", request.message.target()}});
  }
  co_return empty_response(http::status::internal_server_error);
}

// The client sent something that is not a request we can read (as opposed to hanging up).
bool is_parse_error(const beast::error_code& ec) {
  return ec.category() == beast::error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool is_connection_only_error(const beast::error_code& ec) {
  return ec == net::error::connection_aborted || ec == net::error::connection_reset ||
         ec == net::error::connection_refused || ec == net::error::interrupted ||
         ec == net::error::try_again || ec == net::error::would_block ||
         ec == net::error::host_unreachable || ec == net::error::network_down ||
         ec == net::error::network_unreachable || ec == net::error::timed_out;
}

}  // namespace

bool host_allowed(std::string_view host, unsigned short port) {
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port))
    return false;
  const std::string_view name = host.substr(0, colon);
  return text::ascii_iequals(name, "localhost") || name == "127.0.0.1";
}

namespace {

// One request as read from the connection: what it asks, or the refusal it gets before its
// body is even read (which ends the connection: the unread body is in the way).
struct Incoming {
  Request request;
  std::optional<Response> refusal;
  unsigned version = 11;  // the version we answer in
  bool head_only = false;
  std::optional<RequestLog> log;
};

// What closes a connection from outside (to make room for a newer one): a pointer to its
// stream, valid while the connection lives. Touched only on the connection's strand.
struct CloseHandle {
  beast::tcp_stream* stream = nullptr;
};

// One accepted connection and what its reads need to know.
struct Connection {
  Connection(tcp::socket socket, const Server& s)
      : stream(std::move(socket)), server(s), handle(std::make_shared<CloseHandle>()) {
    handle->stream = &stream;
  }
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  const Server& server;
  std::uint64_t id = 0;
  bool first = true;  // no request read yet
  std::shared_ptr<CloseHandle> handle;
};

// Watches a connection while an asynchronous handler builds its answer, and raises `hung_up`
// once the client has closed (or reset) it, so that a search nobody waits for can stop. The
// first bytes of a next request, sent early, end the watch: that client is still there.
struct HangupWatch {
  std::shared_ptr<std::atomic<bool>> hung_up = std::make_shared<std::atomic<bool>>(false);
  bool watching = true;  // touched only on the connection's strand
};

void watch_for_hangup(std::shared_ptr<HangupWatch> watch, std::shared_ptr<CloseHandle> handle) {
  beast::tcp_stream* stream = handle->stream;
  if (stream == nullptr || !watch->watching) return;
  stream->socket().async_wait(tcp::socket::wait_read, [watch, handle](beast::error_code ec) {
    if (ec || !watch->watching || handle->stream == nullptr) return;
    char byte = 0;
    const ssize_t n =
        ::recv(handle->stream->socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      watch_for_hangup(watch, handle);
      return;
    }
    watch->hung_up->store(true);  // end of stream, or the connection was reset
  });
}

// "http://localhost:13742/path?q" as HTTP/1.1 requires servers to accept: the authority and
// the origin-form target ("/path?q"), or nothing when the target is not in absolute form.
struct AbsoluteTarget {
  std::string_view authority;
  std::string origin_form;
};
std::optional<AbsoluteTarget> absolute_target(std::string_view target) {
  constexpr std::string_view scheme = "http://";
  if (target.size() < scheme.size() ||
      !text::ascii_iequals(target.substr(0, scheme.size()), scheme))
    return std::nullopt;
  const std::string_view rest = target.substr(scheme.size());
  const std::size_t end = rest.find_first_of("/?");
  AbsoluteTarget out{rest.substr(0, end), "/"};
  if (end != std::string_view::npos) {
    const std::string_view tail = rest.substr(end);
    out.origin_form = tail.front() == '/' ? std::string(tail) : "/" + std::string(tail);
  }
  return out;
}

// The refusal a head gets, if any. Rewrites an absolute-form target to origin form.
std::optional<Response> check_head(http::request_header<>& head, const Server& server,
                                   boost::optional<std::uint64_t> length) {
  if (head.version() != 10 && head.version() != 11)
    return empty_response(http::status::http_version_not_supported);
  const auto hosts = head.equal_range(http::field::host);
  if (std::distance(hosts.first, hosts.second) > 1)
    return bad_request("the request has more than one Host header");
  std::string_view authority = head[http::field::host];
  std::optional<AbsoluteTarget> absolute = absolute_target(head.target());
  if (absolute) authority = absolute->authority;  // it wins over Host
  if (!host_allowed(authority, server.port)) {
    return error_response(
        {http::status::forbidden,
         fmt::format("this server answers only requests for localhost:{0} or 127.0.0.1:{0}",
                     server.port)});
  }
  if (absolute) head.target(absolute->origin_form);
  if (length && *length > max_request_body_bytes) return too_large();
  return std::nullopt;
}

// Waits for the first byte of the next request: counted as idle meanwhile, so a full server
// may close this connection for a newer one (and, until its head is complete, as reading a
// head, which a full server closes next). False when the client left or the wait ran out.
net::awaitable<bool> await_request(Connection& c) {
  ConnectionTable& table = *c.server.connections;
  if (c.buffer.size() > 0) {  // pipelined: already here
    table.set_phase(c.id, ConnectionTable::Phase::reading_head);
    co_return true;
  }
  table.set_phase(c.id, ConnectionTable::Phase::idle);
  // A fresh connection's head limit counts from the accept, and covers this wait.
  c.stream.expires_after(c.first ? c.server.limits.head_timeout : c.server.limits.idle_timeout);
  beast::error_code ec;
  const std::size_t n = co_await c.stream.async_read_some(c.buffer.prepare(4096), awaitable_ec(ec));
  c.buffer.commit(n);
  table.set_phase(c.id, ConnectionTable::Phase::reading_head);
  co_return !ec && n > 0;
}

// Reads the next request. False when there is none: the client closed the connection, a time
// limit ran out, or it sent something that is not HTTP we can read (answered 400 before
// hanging up).
net::awaitable<bool> read_request(Connection& c, Incoming& in) {
  if (!co_await await_request(c)) co_return false;
  if (!c.first) c.stream.expires_after(c.server.limits.head_timeout);
  c.first = false;

  http::request_parser<http::string_body> parser;
  // The declared length is checked by hand once the head is in (so the answer can be a proper
  // 413); the limit proper applies to the body read below (chunked bodies).
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  beast::error_code ec;
  co_await http::async_read_header(c.stream, c.buffer, parser, awaitable_ec(ec));
  c.stream.expires_never();
  c.server.connections->set_phase(c.id, ConnectionTable::Phase::busy);
  if (ec) {
    if (is_parse_error(ec)) {
      http::response<http::string_body> res{http::status::bad_request, 11, "malformed request"};
      res.set(http::field::content_type, "text/plain; charset=utf-8");
      set_guard_headers(res);
      res.keep_alive(false);
      res.prepare_payload();
      c.stream.expires_after(c.server.limits.write_timeout);
      co_await http::async_write(c.stream, res, awaitable_ec(ec));
    }
    co_return false;
  }

  auto& head = parser.get();
  in.version = head.version() == 10 ? 10 : 11;
  in.head_only = head.method() == http::verb::head;
  in.log.emplace(head);
  in.refusal = check_head(head, c.server, parser.content_length());
  if (in.refusal) co_return true;

  if (text::ascii_iequals(head[http::field::expect], "100-continue")) {
    http::response<http::empty_body> cont{http::status::continue_, in.version};
    c.stream.expires_after(c.server.limits.write_timeout);
    co_await http::async_write(c.stream, cont, awaitable_ec(ec));
    if (ec) co_return false;
  }
  parser.body_limit(max_request_body_bytes);
  // The body's deadline cancels the read instead of closing the socket (as the stream's own
  // time limit would), so the client still learns why: a length that promised more than came
  // is answered 400 like any other body that could not be read.
  auto expired = std::make_shared<bool>(false);
  if (!parser.is_done()) {
    net::steady_timer deadline(c.stream.get_executor(), c.server.limits.body_timeout);
    deadline.async_wait([expired, handle = c.handle](beast::error_code wait_ec) {
      if (wait_ec || !handle->stream) return;
      *expired = true;
      beast::error_code ignored;
      handle->stream->socket().cancel(ignored);
    });
    co_await http::async_read(c.stream, c.buffer, parser, awaitable_ec(ec));
    deadline.cancel();
  }
  if (ec == http::error::body_limit) {
    in.refusal = too_large();
    co_return true;
  }
  if (*expired) {
    in.refusal = bad_request(fmt::format("the request body did not arrive within {} ms",
                                         c.server.limits.body_timeout.count()));
    co_return true;
  }
  // A reset leaves nobody to tell; anything else (a bad chunk, a body cut short) gets its
  // reason before we hang up.
  if (is_connection_only_error(ec) || ec == net::error::operation_aborted) co_return false;
  if (ec) {
    in.refusal = bad_request(fmt::format("the request body could not be read: {}", ec.message()));
    co_return true;
  }
  in.request.message = parser.release();
  co_return true;
}

// Hands the connection to a streaming handler; the connection ends with the stream.
net::awaitable<void> serve_stream(Connection& c, const StreamHandler& handler, Incoming& in) {
  ConnectionTable& table = *c.server.connections;
  const ServerLimits& limits = c.server.limits;
  table.begin_stream(c.id, limits.max_streams, limits.slow_stream_after, limits.full_warning_every);
  ResponseStream out(c.stream, in.request, in.head_only, limits.write_timeout);
  out.on_writing([&table, id = c.id](bool writing) { table.set_writing(id, writing); });
  try {
    co_await handler(in.request, out);
  } catch (const std::exception& e) {
    log::error("handler failed", {{"uri", in.request.message.target()}, {"error", e.what()}});
  }
  if (out.head_written()) {
    in.log->finished(out.status());
    co_await out.finish();
  } else {
    Response res = empty_response(http::status::internal_server_error);
    co_await write_response(c.stream, in.version, res, in.head_only, false, *in.log,
                            c.server.limits.write_timeout);
  }
}

}  // namespace

net::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Server> server) {
  Connection c(std::move(socket), *server);
  beast::error_code ec;
  // Head and body go out in separate writes; without this the second waits for the
  // client's delayed acknowledgement (about 40 ms on every kept-alive request).
  c.stream.socket().set_option(tcp::no_delay(true), ec);

  std::optional<std::uint64_t> id =
      server->connections->admit({c.stream.get_executor(),
                                  [handle = c.handle] {
                                    if (handle->stream) handle->stream->close();
                                  }},
                                 server->limits.max_connections, server->limits.full_warning_every);
  if (!id) {
    c.stream.close();
    co_return;
  }
  c.id = *id;

  for (bool keep_alive = true; keep_alive;) {
    Incoming in;
    if (!co_await read_request(c, in)) break;
    if (in.refusal) {
      co_await write_response(c.stream, in.version, *in.refusal, in.head_only, false, *in.log,
                              server->limits.write_timeout);
      break;
    }
    keep_alive = in.request.message.keep_alive();

    Response response;
    Router::Resolution resolved = server->router.resolve(in.request);
    // A page of another site may load our page's files (the browser keeps them from it), but
    // never start a search or change a setting: every other answer is refused.
    if (is_cross_site(in.request.message) && !server->router.is_fallback(resolved)) {
      resolved = error_response(
          {http::status::forbidden, "requests from a page of another site are not answered"});
    }
    if (auto* ready = std::get_if<Response>(&resolved)) {
      response = std::move(*ready);
    } else {
      const Handler& handler = *std::get<const Handler*>(resolved);
      if (const auto* streaming = std::get_if<StreamHandler>(&handler)) {
        co_await serve_stream(c, *streaming, in);
        break;
      }
      std::shared_ptr<HangupWatch> watch;
      if (std::holds_alternative<AsyncHandler>(handler)) {
        watch = std::make_shared<HangupWatch>();
        in.request.hung_up = watch->hung_up;
        watch_for_hangup(watch, c.handle);
      }
      response = co_await run_handler(handler, in.request);
      if (watch) {
        watch->watching = false;
        c.stream.socket().cancel(ec);
        if (watch->hung_up->load()) {
          log::debug("client left before the answer",
                     {{"uri", in.request.message.target()},
                      {"status", static_cast<unsigned>(response.status)}});
          break;
        }
      }
    }
    if (!co_await write_response(c.stream, in.version, response, in.head_only, keep_alive, *in.log,
                                 server->limits.write_timeout))
      break;
  }
  server->connections->remove(c.id);
  c.handle->stream = nullptr;
  c.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

net::awaitable<void> accept_loop(tcp::acceptor& acceptor, std::shared_ptr<const Server> server) {
  while (acceptor.is_open()) {
    auto [ec, socket] = co_await acceptor.async_accept(net::make_strand(acceptor.get_executor()),
                                                       net::as_tuple(net::use_awaitable));
    if (ec == net::error::operation_aborted) break;
    if (ec) {
      if (is_connection_only_error(ec)) continue;
      log::error(fmt::format("accept error: {}", ec.message()));
      net::steady_timer pause(acceptor.get_executor(), std::chrono::seconds(1));
      co_await pause.async_wait(net::as_tuple(net::use_awaitable));
      continue;
    }
    const auto executor = socket.get_executor();
    net::co_spawn(executor, serve_connection(std::move(socket), server), net::detached);
  }
}

}  // namespace orvane::app
