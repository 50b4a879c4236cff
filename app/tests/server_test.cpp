#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/url.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

using http::field;
using http::verb;

Response echo_param(const Request& r) {
  return text_response(http::status::ok, std::string(r.param("name")));
}

Router test_routes() {
  Router api;
  api.get("/v1/passes/:name", echo_param);
  api.get("/v1/boom", [](const Request&) -> Response { throw std::runtime_error("kaput"); });
  api.get("/v1/busy",
          [](const Request&) { return empty_response(http::status::service_unavailable); });
  api.post("/v1/later", [](const Request&) -> net::awaitable<Response> {
    net::steady_timer t(co_await net::this_coro::executor, std::chrono::milliseconds(5));
    co_await t.async_wait(net::use_awaitable);
    co_return json_response("{\"observer\":\"Atlanta, GA\"}");
  });
  api.get("/v1/query", [](const Request& r) {
    auto pairs = parse_query(r.query);
    if (!pairs) return error_response({http::status::bad_request, pairs.error()});
    std::string out;
    for (const auto& [k, v] : *pairs) out += k + "=" + v + ";";
    return text_response(http::status::ok, out);
  });
  api.get_stream("/v1/stream", [](const Request&, ResponseStream& out) -> net::awaitable<void> {
    http::fields h;
    h.set(field::content_type, "text/event-stream");
    h.set(field::cache_control, "no-cache");
    if (!co_await out.write_head(http::status::ok, std::move(h))) co_return;
    for (int i = 0; i < 3; ++i) {
      const std::string event = "event: n\ndata: " + std::to_string(i) + "\n\n";
      if (!co_await out.write_chunk(event)) co_return;
    }
  });
  api.get_stream("/v1/silent",
                 [](const Request&, ResponseStream&) -> net::awaitable<void> { co_return; });
  Router top;
  top.nest("/api", api);
  return top;
}

// A GET and what it must answer; a null body means a 400 with a plain-text reason.
struct GetCase {
  const char* target;
  unsigned status;
  const char* body;
};

void check_gets(const TestBackend& server, std::initializer_list<GetCase> cases) {
  for (const auto& c : cases) {
    const Reply r = server.get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.target;
    } else {
      EXPECT_EQ(r.header(field::content_type), "text/plain; charset=utf-8") << c.target;
      EXPECT_FALSE(r.body.empty()) << c.target;
    }
  }
}

TEST(Server, PathParametersArePercentDecoded) {
  TestBackend server(test_routes());
  check_gets(server,
             {
                 {"/api/v1/passes/iss", 200, "iss"},
                 {"/api/v1/passes/ISS%20%28ZARYA%29", 200, "ISS (ZARYA)"},
                 {"/api/v1/passes/A%2FB", 200, "A/B"},  // an encoded slash stays inside the segment
                 {"/api/v1/passes/caf%C3%A9", 200, "café"},
                 {"/api/v1/passes/a+b", 200, "a+b"},  // '+' is only a space in queries
                 {"/api/v1/passes/", 200, ""},
                 {"/api/v1/passes/a/b", 404, ""},
                 {"/api/v1/passes/%zz", 400, nullptr},
                 {"/api/v1/passes/%C3%28", 400, nullptr},  // not UTF-8
             });
}

TEST(Server, QueryDecoding) {
  TestBackend server(test_routes());
  check_gets(server, {
                         {"/api/v1/query", 200, ""},
                         {"/api/v1/query?days=14&min_alt=10", 200, "days=14;min_alt=10;"},
                         {"/api/v1/query?a=1+2&b=%3D&&c", 200, "a=1 2;b==;c=;"},
                         {"/api/v1/query?days=%G1", 400, nullptr},
                     });
}

TEST(Server, AsyncHandlersAnswerAfterWaiting) {
  TestBackend server(test_routes());
  const Reply r = server.request(verb::post, "/api/v1/later", "ignored");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"observer":"Atlanta, GA"})");
  EXPECT_EQ(server.get("/api/v1/later").header(field::allow), "POST");
}

TEST(Server, ServerErrorsAreLoggedAsFailedResponses) {
  TestBackend server(test_routes());
  const struct {
    const char* target;
    unsigned status;
  } cases[] = {{"/api/v1/boom", 500}, {"/api/v1/busy", 503}, {"/api/v1/silent", 500}};
  for (const auto& c : cases) {
    LogCapture::instance().clear();
    const Reply r = server.get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_TRUE(r.body.empty()) << c.target;
    const auto lines = LogCapture::instance().lines();
    const bool failed = std::ranges::any_of(lines, [&](const std::string& l) {
      return l.find("ERROR") != l.npos && l.find("response failed") != l.npos &&
             l.find(c.target) != l.npos && l.find("latency_ms=") != l.npos;
    });
    EXPECT_TRUE(failed) << c.target;
  }
  EXPECT_EQ(server.get("/api/v1/passes/still-serving").status, 200u);
}

TEST(Server, StreamingRoutesSendChunksThenClose) {
  TestBackend server(test_routes());
  const Reply r = server.get("/api/v1/stream");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header(field::content_type), "text/event-stream");
  EXPECT_EQ(r.header(field::cache_control), "no-cache");
  EXPECT_EQ(r.body, "event: n\ndata: 0\n\nevent: n\ndata: 1\n\nevent: n\ndata: 2\n\n");

  const Reply head = server.request(verb::head, "/api/v1/stream");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.header(field::content_type), "text/event-stream");
  EXPECT_TRUE(head.body.empty());
}

TEST(Server, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestBackend server(test_routes());
  net::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), server.port()));
  beast::flat_buffer buffer;
  for (const char* name : {"one", "two", "three"}) {
    http::request<http::empty_body> req{verb::get, std::string("/api/v1/passes/") + name, 11};
    req.set(field::host, server.host());
    http::write(socket, req);
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.body(), name);
  }
}

TEST(Server, UnreadableRequestsGetAClearAnswer) {
  TestBackend server(test_routes());
  const struct {
    std::string raw;
    const char* status_line;
  } cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"GET /api/v1/busy HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"GET http://127.0.0.1/api/v1/busy HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1:" +
           std::to_string(server.port()) + "\r\n\r\n",
       "HTTP/1.1 400"},
      {"POST /api/v1/later HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\n5000\r\n" + std::string(0x5000, 'x') +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413"},
  };
  for (const auto& c : cases) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), server.port()));
    net::write(socket, net::buffer(c.raw));
    std::string answer;
    beast::error_code ec;
    char buf[4096];
    while (!ec) {  // the server answers, then closes
      const std::size_t n = socket.read_some(net::buffer(buf), ec);
      answer.append(buf, n);
    }
    EXPECT_TRUE(answer.starts_with(c.status_line))
        << c.raw.substr(0, 40) << " -> " << answer.substr(0, 60);
  }
}

}  // namespace
}  // namespace orvane::app::testing
