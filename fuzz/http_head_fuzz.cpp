// A request as it arrives on a connection: head (and body) through the parser the server
// uses, then the Host rule and the router's path and query handling.

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/router.hpp"
#include "http/server.hpp"
#include "http/url.hpp"

namespace {

// The table is built on the first call and reused for later inputs. Nesting prefixes both routes,
// so GET /api/v1/passes/x reaches the first handler with name x.
const orvane::app::Router& router() {
  using namespace orvane::app;
  static const Router top = [] {
    Router api;
    api.get("/v1/passes/:name", [](const Request& r) {
      return text_response(http::status::ok, std::string(r.param("name")));
    });
    api.post("/v1/tle/refresh", [](const Request&) { return empty_response(http::status::ok); });
    Router t;
    t.nest("/api", api);
    return t;
  }();
  return top;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace http = boost::beast::http;
  http::request_parser<http::string_body> parser;
  // Without eager, put() stops once the header is complete, and the single call below would leave
  // the body unparsed.
  parser.eager(true);
  parser.body_limit(orvane::app::max_request_body_bytes);
  parser.header_limit(8 * 1024);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  // need_more means the input ended early, not that it is malformed: a complete head with a
  // cut-off body still gets the Host check.
  if (ec && ec != http::error::need_more) return 0;
  if (!parser.is_header_done()) return 0;
  const auto& head = parser.get();
  (void)orvane::app::host_allowed(head[http::field::host], 13742);
  if (!parser.is_done()) return 0;
  orvane::app::Request request;
  // release() moves the message out of the parser, so head must not be read after this.
  request.message = parser.release();
  auto resolved = router().resolve(request);
  if (auto* handler = std::get_if<const orvane::app::Handler*>(&resolved)) {
    // Handlers of another kind are resolved but not run.
    if (auto* plain = std::get_if<orvane::app::PlainHandler>(*handler)) (void)(*plain)(request);
  }
  (void)orvane::app::parse_query(request.query);
  return 0;
}
