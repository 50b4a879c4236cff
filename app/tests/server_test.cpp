#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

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

// A page of another site may load the page's files (its browser keeps their content from it),
// but starts nothing here; every answer, refused or not, forbids framing and type guessing.
TEST(Server, CrossSiteRequestsReachOnlyThePageFiles) {
  Router routes = test_routes();
  routes.fallback([](const Request&) { return text_response(http::status::ok, "page"); });
  TestBackend server(std::move(routes));
  const struct {
    verb method;
    const char* target;
    const char* site;  // Sec-Fetch-Site, none sent when null
    unsigned status;
  } cases[] = {
      {verb::get, "/api/v1/passes/x", "cross-site", 403},
      {verb::get, "/api/v1/passes/x", "Cross-Site", 403},
      {verb::head, "/api/v1/passes/x", "cross-site", 403},
      {verb::post, "/api/v1/later", "cross-site", 403},
      {verb::get, "/api/v1/stream", "cross-site", 403},
      {verb::put, "/api/v1/passes/x", "cross-site", 403},  // not even the 405 gets out
      {verb::get, "/index.html", "cross-site", 200},
      {verb::get, "/api/v1/passes/x", "same-origin", 200},
      {verb::get, "/api/v1/passes/x", "same-site", 200},
      {verb::get, "/api/v1/passes/x", "none", 200},
      {verb::get, "/api/v1/passes/x", nullptr, 200},
      {verb::get, "/api/v1/stream", nullptr, 200},
      {verb::get, "/api/v1/boom", nullptr, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(http::to_string(c.method)) + " " + c.target + " " +
                 (c.site ? c.site : "(no header)"));
    const Reply r = c.site ? server.request_named(std::string(http::to_string(c.method)), c.target,
                                                  "", {{"Sec-Fetch-Site", c.site}})
                           : server.request(c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 403 && c.method != verb::head) {
      EXPECT_EQ(r.header(field::content_type), "text/plain; charset=utf-8");
      EXPECT_FALSE(r.body.empty());
    }
    EXPECT_EQ(r.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(r.headers["Content-Security-Policy"], "frame-ancestors 'none'");
  }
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
      // Absolute form: its authority takes the place of Host, under the same rule.
      {"GET http://127.0.0.1/api/v1/busy HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1:" +
           std::to_string(server.port()) + "\r\n\r\n",
       "HTTP/1.1 403"},
      {"GET http://evil.example:" + std::to_string(server.port()) +
           "/api/v1/busy HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1:" +
           std::to_string(server.port()) + "\r\n\r\n",
       "HTTP/1.1 403"},
      {"GET http://LOCALHOST:" + std::to_string(server.port()) +
           "/api/v1/passes/abs HTTP/1.1\r\nConnection: close\r\nHost: evil.example\r\n\r\n",
       "HTTP/1.1 200"},
      {"GET http://127.0.0.1:" + std::to_string(server.port()) +
           "?x=1 HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404"},
      // Two Host headers: which one would a proxy in front have checked?
      {"GET /api/v1/passes/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nHost: evil.example\r\n\r\n",
       "HTTP/1.1 400"},
      // Bodies that cannot be read are answered before the connection closes: a length
      // that promised more than came, a chunk size that is not one.
      {"POST /api/v1/later HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nContent-Length: 10\r\n\r\nabc",
       "HTTP/1.1 400"},
      {"POST /api/v1/later HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nxx\r\n0\r\n\r\n",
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
    // The server may answer and close before all of this is sent (the oversized chunk is
    // refused from its size line), so a failed write or shutdown is no failure here: the
    // answer is still there to be read.
    beast::error_code ec;
    net::write(socket, net::buffer(c.raw), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);  // a body cut short ends here
    ec = {};
    std::string answer;
    char buf[4096];
    while (!ec) {  // the server answers, then closes
      const std::size_t n = socket.read_some(net::buffer(buf), ec);
      answer.append(buf, n);
    }
    EXPECT_TRUE(answer.starts_with(c.status_line))
        << c.raw.substr(0, 40) << " -> " << answer.substr(0, 60);
  }
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads until the server closes the connection (or `limit` passes); what came, and when the
// end came.
struct Ending {
  std::string received;
  Clock::duration after;
  bool closed = false;
};
Ending read_to_end(tcp::socket& socket, Clock::time_point since, Clock::duration limit = 10s) {
  Ending out;
  socket.non_blocking(true);
  char buf[4096];
  while (Clock::now() - since < limit) {
    beast::error_code ec;
    const std::size_t n = socket.read_some(net::buffer(buf), ec);
    out.received.append(buf, n);
    if (ec == net::error::would_block) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    if (ec) {
      out.closed = true;
      break;
    }
  }
  out.after = Clock::now() - since;
  return out;
}

ServerLimits short_limits() {
  ServerLimits l;
  l.head_timeout = 400ms;
  l.body_timeout = 400ms;
  l.idle_timeout = 600ms;
  l.write_timeout = 400ms;
  return l;
}

// Nothing a client does (or does not do) holds a connection for ever.
TEST(ServerLimits, SlowAndSilentClientsAreCutOff) {
  TestBackend server(test_routes(), short_limits());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  struct Case {
    const char* what;
    std::string sent;      // at once, after connecting
    bool trickle = false;  // then one more byte every 100 ms
    Clock::duration at_least;
    const char* answer;  // the start of what the server sends before closing
  };
  const Case cases[] = {
      {"silent", "", false, 300ms, ""},
      {"head one byte at a time", "GET /api/v1/passes/x HTTP/1.1\r\n", true, 300ms, ""},
      {"body never comes", "POST /api/v1/later HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n",
       false, 300ms, "HTTP/1.1 400"},
      {"idle after an answer", "GET /api/v1/passes/kept HTTP/1.1\r\n" + host + "\r\n", false, 500ms,
       "HTTP/1.1 200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), server.port()));
    const auto start = Clock::now();
    net::write(socket, net::buffer(c.sent));
    std::jthread trickler;
    if (c.trickle) {
      trickler = std::jthread([&socket](std::stop_token stop) {
        while (!stop.stop_requested()) {
          beast::error_code ec;
          socket.send(net::buffer("X-Slow: 1\r\n", 1), 0, ec);
          if (ec) return;
          std::this_thread::sleep_for(100ms);
        }
      });
    }
    const Ending end = read_to_end(socket, start);
    if (trickler.joinable()) trickler.request_stop();
    EXPECT_TRUE(end.closed);
    EXPECT_GE(end.after, c.at_least);
    EXPECT_LT(end.after, 5s);
    EXPECT_TRUE(end.received.starts_with(c.answer)) << end.received.substr(0, 80);
  }
}

// A stream whose client stopped reading ends once a write has made no progress for the limit.
TEST(ServerLimits, StalledStreamIsClosed) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  Router api;
  api.get_stream("/flood", [ended](const Request&, ResponseStream& out) -> net::awaitable<void> {
    if (co_await out.write_head(http::status::ok, {})) {
      const std::string block(64 * 1024, 'x');
      while (co_await out.write_chunk(block)) {
      }
    }
    ended->store(true);
  });
  TestBackend server(std::move(api), short_limits());
  net::io_context io;
  tcp::socket socket(io);
  socket.open(tcp::v4());
  socket.set_option(net::socket_base::receive_buffer_size(4096));
  socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), server.port()));
  const std::string req = "GET /flood HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
  net::write(socket, net::buffer(req));
  const auto start = Clock::now();
  while (!ended->load() && Clock::now() - start < 10s) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ended->load()) << "the stream still writes to a client that reads nothing";
}

// At the cap, the connection idle longest makes room; a connection being answered (or a
// stream) is never cut for a newcomer, which is then closed at once. One WARN for both.
TEST(ServerLimits, ConnectionCap) {
  Router api;
  api.get("/hi", [](const Request&) { return text_response(http::status::ok, "hi"); });
  api.get_stream("/hold", [](const Request&, ResponseStream& out) -> net::awaitable<void> {
    if (!co_await out.write_head(http::status::ok, {})) co_return;
    net::steady_timer t(out.get_executor(), 1h);
    co_await t.async_wait(net::as_tuple(net::use_awaitable));
  });
  ServerLimits limits;
  limits.max_connections = 3;
  TestBackend server(std::move(api), limits);
  LogCapture::instance().clear();
  const tcp::endpoint at(net::ip::address_v4::loopback(), server.port());
  net::io_context io;

  std::vector<tcp::socket> idle;
  for (int i = 0; i < 3; ++i) {
    idle.emplace_back(io).connect(at);
    std::this_thread::sleep_for(50ms);  // a clear order of idleness
  }
  EXPECT_EQ(server.get("/hi").body, "hi") << "the oldest idle connection made room";
  EXPECT_TRUE(read_to_end(idle[0], Clock::now(), 3s).closed);
  EXPECT_FALSE(read_to_end(idle[2], Clock::now(), 300ms).closed);
  idle.clear();

  std::vector<tcp::socket> streams;
  const std::string req = "GET /hold HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    streams.emplace_back(io).connect(at);
    net::write(streams.back(), net::buffer(req));
    char first[12];
    net::read(streams.back(), net::buffer(first));  // "HTTP/1.1 200": streaming now
  }
  tcp::socket late(io);
  late.connect(at);
  net::write(late, net::buffer(req));
  const Ending refused = read_to_end(late, Clock::now(), 3s);
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(refused.received, "");
  for (auto& s : streams) EXPECT_FALSE(read_to_end(s, Clock::now(), 100ms).closed);

  const auto lines = LogCapture::instance().lines();
  EXPECT_EQ(std::ranges::count_if(lines,
                                  [](const std::string& l) {
                                    return l.find("WARN") != l.npos &&
                                           l.find("connection limit reached") != l.npos;
                                  }),
            1);
}

// Connections that begin a head and never finish it must not lock newcomers out until their
// time limit: at the cap, an idle connection still goes first, then the oldest unfinished head.
TEST(ServerLimits, UnfinishedHeadsMakeRoom) {
  Router api;
  api.get("/hi", [](const Request&) { return text_response(http::status::ok, "hi"); });
  ServerLimits limits;  // the usual 30 s for a head: far longer than this test waits
  limits.max_connections = 3;
  TestBackend server(std::move(api), limits);
  const tcp::endpoint at(net::ip::address_v4::loopback(), server.port());
  net::io_context io;
  const auto answer = [&] {
    try {
      return server.get("/hi").body;
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };

  std::vector<tcp::socket> half;
  for (int i = 0; i < 2; ++i) {
    half.emplace_back(io).connect(at);
    net::write(half.back(), net::buffer(std::string("GET /hi HTTP/1.1\r\nHost: ")));
    std::this_thread::sleep_for(50ms);  // a clear order of age
  }
  tcp::socket idle(io);
  idle.connect(at);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(answer(), "hi");
  EXPECT_TRUE(read_to_end(idle, Clock::now(), 3s).closed) << "the idle connection goes first";
  EXPECT_FALSE(read_to_end(half[0], Clock::now(), 100ms).closed);

  half.emplace_back(io).connect(at);
  net::write(half.back(), net::buffer(std::string("GET /hi HTTP/1.1\r\nHost: ")));
  std::this_thread::sleep_for(50ms);
  const auto start = Clock::now();
  EXPECT_EQ(answer(), "hi");
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(read_to_end(half[0], Clock::now(), 3s).closed) << "the oldest head goes next";
  for (std::size_t i = 1; i < half.size(); ++i)
    EXPECT_FALSE(read_to_end(half[i], Clock::now(), 100ms).closed) << "head " << i;
}

// Streams alone never fill the connection cap: past their own cap the oldest stream makes
// room, so ordinary requests are still answered however many pages (or slow readers) stream.
TEST(ServerLimits, StreamsLeaveRoomForRequests) {
  Router api;
  api.get("/hi", [](const Request&) { return text_response(http::status::ok, "hi"); });
  api.get_stream("/hold", [](const Request&, ResponseStream& out) -> net::awaitable<void> {
    if (!co_await out.write_head(http::status::ok, {})) co_return;
    net::steady_timer t(out.get_executor(), 1h);
    co_await t.async_wait(net::as_tuple(net::use_awaitable));
  });
  ServerLimits limits;
  limits.max_connections = 6;
  limits.max_streams = 3;
  TestBackend server(std::move(api), limits);
  LogCapture::instance().clear();
  const tcp::endpoint at(net::ip::address_v4::loopback(), server.port());
  net::io_context io;
  const std::string req = "GET /hold HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
  std::vector<tcp::socket> streams;
  for (int i = 0; i < 6; ++i) {
    streams.emplace_back(io).connect(at);
    net::write(streams.back(), net::buffer(req));
    char first[12];
    net::read(streams.back(), net::buffer(first));  // "HTTP/1.1 200": streaming now
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(read_to_end(streams[i], Clock::now(), 3s).closed) << "stream " << i;
  }
  for (int i = 3; i < 6; ++i) {
    EXPECT_FALSE(read_to_end(streams[i], Clock::now(), 100ms).closed) << "stream " << i;
  }
  std::string answer;
  try {
    answer = server.get("/hi").body;
  } catch (const std::exception& e) {
    answer = e.what();
  }
  EXPECT_EQ(answer, "hi");
  const auto lines = LogCapture::instance().lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& l) {
    return l.find("WARN") != l.npos && l.find("stream limit reached") != l.npos;
  }));
}

// Which stream goes: a slow reader (a write waiting on its client) before one that keeps up,
// the oldest first among each; connections that carry no stream are never taken.
TEST(ConnectionTable, TheOldestSlowStreamMakesRoomFirst) {
  net::io_context io;
  ConnectionTable table;
  std::vector<std::string> closed;
  const auto open = [&](std::string name) {
    const auto id =
        table.admit({io.get_executor(), [&closed, name] { closed.push_back(name); }}, 100, 1min);
    EXPECT_TRUE(id.has_value());
    std::this_thread::sleep_for(2ms);  // a clear order of age
    return *id;
  };
  const auto stream = [&](std::uint64_t id) {
    table.begin_stream(id, 3, 0ms, 1min);
    io.poll();
    io.restart();
  };
  const auto plain = open("plain");
  const auto a = open("a");
  const auto b = open("b");
  const auto c = open("c");
  stream(a);
  stream(b);
  stream(c);
  EXPECT_TRUE(closed.empty());

  table.set_writing(b, true);
  stream(open("d"));
  EXPECT_EQ(closed, std::vector<std::string>{"b"});

  table.set_writing(c, true);
  table.set_writing(c, false);  // caught up again
  stream(open("e"));
  EXPECT_EQ(closed, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(table.size(), 4u);  // plain, c, d, e
  table.remove(plain);
}

// Requests after the first on a kept-alive connection must not wait for the client's delayed
// acknowledgement (about 40 ms each when the head and the body are held back by Nagle).
TEST(Server, KeptAliveRequestsDoNotStall) {
  TestBackend server(test_routes());
  net::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), server.port()));
  beast::flat_buffer buffer;
  std::vector<Clock::duration> took;
  for (int i = 0; i < 21; ++i) {
    const auto start = Clock::now();
    http::request<http::empty_body> req{verb::get, "/api/v1/passes/ping", 11};
    req.set(field::host, server.host());
    http::write(socket, req);
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    ASSERT_EQ(res.body(), "ping");
    if (i > 0) took.push_back(Clock::now() - start);
  }
  std::ranges::sort(took);
  EXPECT_LT(took[took.size() / 2], 20ms);
}

}  // namespace
}  // namespace orvane::app::testing
