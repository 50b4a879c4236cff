#pragma once

// The HTTP/1.1 server: the accept loop and one coroutine per connection, which reads each
// request, answers it through the router and logs it (the request-logging layer).

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string_view>

#include "http/router.hpp"

namespace orvane::app {

struct Server {
  Router router;
  // The bound port: only Host "localhost:PORT" / "127.0.0.1:PORT" is served.
  unsigned short port = 0;
};

// Whether a Host header names this backend. Anything else may be a foreign page reaching us
// through DNS rebinding, and is answered 403.
bool host_allowed(std::string_view host, unsigned short port);

// Serves one accepted connection until the client closes it or a response ends it.
net::awaitable<void> serve_connection(net::ip::tcp::socket socket,
                                      std::shared_ptr<const Server> server);

// Accepts for as long as the acceptor is open; each connection runs as its own task.
net::awaitable<void> accept_loop(net::ip::tcp::acceptor& acceptor,
                                 std::shared_ptr<const Server> server);

}  // namespace orvane::app
