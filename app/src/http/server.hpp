#pragma once

// The HTTP/1.1 server: the accept loop and one coroutine per connection, which reads each
// request, answers it through the router and logs it (the request-logging layer).

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "http/connections.hpp"
#include "http/router.hpp"

namespace orvane::app {

// Nothing a client does holds a connection (and its descriptor) for ever. Tests shorten these.
struct ServerLimits {
  std::chrono::milliseconds head_timeout{std::chrono::seconds(30)};  // from the first wait on
  std::chrono::milliseconds body_timeout{std::chrono::seconds(30)};
  // A kept-alive connection with no next request.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // One write of an answer or of an event stream that makes no progress.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(60)};
  // Well under the usual 1024 descriptors, with room for files, the catalogue and downloads.
  std::size_t max_connections = 512;
  // Event streams hold their connection for as long as the page is open; capped at half the
  // connections so that ordinary requests always find room (see ConnectionTable::begin_stream).
  std::size_t max_streams = 256;
  // A stream whose client has not taken a write for this long is behind: closed first.
  std::chrono::milliseconds slow_stream_after{std::chrono::seconds(1)};
  std::chrono::milliseconds full_warning_every{std::chrono::minutes(1)};
};

struct Server {
  Router router;
  // The bound port: only Host "localhost:PORT" / "127.0.0.1:PORT" is served.
  unsigned short port = 0;
  ServerLimits limits;
  std::shared_ptr<ConnectionTable> connections = std::make_shared<ConnectionTable>();
};

// Whether a Host header names this backend. Anything else may be a foreign page reaching us
// through DNS rebinding, and is answered 403.
bool host_allowed(std::string_view host, unsigned short port);

// Serves one accepted connection until the client closes it, a response ends it, a time limit
// runs out, or it is closed to make room for a newer one (see ConnectionTable).
net::awaitable<void> serve_connection(net::ip::tcp::socket socket,
                                      std::shared_ptr<const Server> server);

// Accepts for as long as the acceptor is open; each connection runs as its own task.
net::awaitable<void> accept_loop(net::ip::tcp::acceptor& acceptor,
                                 std::shared_ptr<const Server> server);

}  // namespace orvane::app
