#pragma once

// Routes: a method and a path pattern mapped to a handler. A pattern segment ":name" captures
// one path segment (percent-decoded) as the parameter `name`; ":name.ics" captures a segment
// that ends in ".ics" as sent, without it (only the last ".ics" goes: "A.B.ics" gives "A.B";
// "X%2Eics" is no suffix, so a name ending in ".ics" stays reachable); every other segment
// must match exactly. When several routes match, the one added first answers,
// so a suffixed capture goes before the plain one of the same path. A GET route also answers
// HEAD: same status and headers, no body.
//
// Three kinds of handler:
//
//   Plain     Response(const Request&)
//             The usual kind: compute, answer, done.
//   Async     net::awaitable<Response>(const Request&)
//             For handlers that must wait for something (an async lock, say) before they can
//             answer. The connection awaits it; the request outlives the call.
//   Stream    net::awaitable<void>(const Request&, ResponseStream&)
//             Takes over the response for a long-lived body. Call
//             `co_await out.write_head(status, headers)` once, then
//             `co_await out.write_chunk(text)` as often as needed; both return false once the
//             client has gone (or when the request was HEAD), and the handler should then
//             return. The body goes out with chunked transfer coding, and the connection is
//             closed when the handler returns. Example, an event stream:
//
//               net::awaitable<void> sky_stream(const Request&, ResponseStream& out) {
//                 http::fields h;
//                 h.set(http::field::content_type, "text/event-stream");
//                 h.set(http::field::cache_control, "no-cache");
//                 if (!co_await out.write_head(http::status::ok, std::move(h))) co_return;
//                 while (co_await out.write_chunk(next_event())) {}
//               }
//
// The router knows nothing of the application: a handler captures whatever it needs (the
// application's state, a clock) when it is registered. A coroutine handler should be a lambda
// that calls a coroutine function taking its captures as parameters, so that they live in the
// coroutine's frame rather than in the lambda.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/message.hpp"

namespace orvane::app {

using PlainHandler = std::function<Response(const Request&)>;
using AsyncHandler = std::function<net::awaitable<Response>(const Request&)>;
using StreamHandler = std::function<net::awaitable<void>(const Request&, ResponseStream&)>;
using Handler = std::variant<PlainHandler, AsyncHandler, StreamHandler>;

class Router {
 public:
  Router& route(http::verb method, std::string_view pattern, Handler handler);
  Router& get(std::string_view pattern, PlainHandler h) {
    return route(http::verb::get, pattern, std::move(h));
  }
  Router& get(std::string_view pattern, AsyncHandler h) {
    return route(http::verb::get, pattern, std::move(h));
  }
  Router& get_stream(std::string_view pattern, StreamHandler h) {
    return route(http::verb::get, pattern, std::move(h));
  }
  Router& post(std::string_view pattern, PlainHandler h) {
    return route(http::verb::post, pattern, std::move(h));
  }
  Router& post(std::string_view pattern, AsyncHandler h) {
    return route(http::verb::post, pattern, std::move(h));
  }
  Router& put(std::string_view pattern, PlainHandler h) {
    return route(http::verb::put, pattern, std::move(h));
  }
  Router& put(std::string_view pattern, AsyncHandler h) {
    return route(http::verb::put, pattern, std::move(h));
  }
  Router& delete_(std::string_view pattern, PlainHandler h) {
    return route(http::verb::delete_, pattern, std::move(h));
  }

  // Every route of `child`, with `prefix` ("/api") in front of its pattern.
  Router& nest(std::string_view prefix, const Router& child);

  // Answers every request that matches no route's path (404 with an empty body when unset).
  Router& fallback(PlainHandler h);

  // What a request resolves to: a handler to run, or a ready answer (404, 405, 400). Fills
  // the request's segments and params.
  using Resolution = std::variant<Response, const Handler*>;
  Resolution resolve(Request& request) const;
  // Whether a resolution went to the fallback (the page's own files, when set).
  bool is_fallback(const Resolution& resolution) const;

 private:
  struct Route {
    http::verb method;
    std::vector<std::string> pattern;  // segments; ":name" captures
    Handler handler;
  };
  std::vector<Route> routes_;
  std::optional<Handler> fallback_;
};

// Splits "/api/v1/x?y=z" into path and query; false for a target that is not a path.
bool split_target(std::string_view target, std::string& path, std::string& query);

}  // namespace orvane::app
