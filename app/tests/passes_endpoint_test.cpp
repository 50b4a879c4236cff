// The pass endpoint through the real HTTP server (accept loop, connection, router, query and
// path decoding, the handler, the JSON writer), in-process on an ephemeral port, with the
// clock fixed at the start of the independent oracle's search (tools/pass_oracle.py).
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cmath>
#include <ctime>
#include <fstream>
#include <future>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "api/passes.hpp"
#include "concurrency/compute_pool.hpp"
#include "concurrency/runtime.hpp"
#include "counting_entry_list.hpp"
#include "element_fixtures.hpp"
#include "http/server.hpp"
#include "orvane/core/time.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using net::ip::tcp;

using EntryList = testing::CountingEntryList;

struct Reply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

class PassServer {
 public:
  PassServer(std::shared_ptr<EntryList> list, core::Observer observer, double now_jd) {
    Router api;
    api.get("/v1/passes/:name", AsyncHandler([list, observer, now_jd](const Request& r) {
              const UtcClock clock = [now_jd] { return core::fixtures::instant_of_jd(now_jd); };
              return answer_passes_owned(r, list, observer, clock);
            }));
    auto server = std::make_shared<Server>();
    server->router.nest("/api", api);
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(net::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    server->port = port_ = acceptor_.local_endpoint().port();
    net::co_spawn(runtime_.executor(), accept_loop(acceptor_, std::move(server)), net::detached);
  }

  Reply get(const std::string& target) const {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_));
    http::request<http::string_body> req{http::verb::get, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return Reply{res.result_int(), std::string(res[http::field::content_type]), res.body()};
  }

 private:
  // Keeps the list and the clock alive for the whole coroutine.
  static net::awaitable<Response> answer_passes_owned(const Request& r,
                                                      std::shared_ptr<EntryList> list,
                                                      core::Observer observer, UtcClock clock) {
    SearchInputs in{.observer = std::make_shared<const core::Observer>(std::move(observer)),
                    .clock = &clock};
    co_return co_await answer_search<PassRoute>(r, *list, std::move(in));
  }

  Runtime runtime_{2};
  tcp::acceptor acceptor_{runtime_.executor()};
  unsigned short port_ = 0;
};

double seconds_of(const std::string& utc) {
  std::tm tm{};
  std::istringstream in(utc);
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
  return static_cast<double>(timegm(&tm));
}

TEST(PassEndpoint, AnswersTheOraclesPassesThroughTheServer) {
  std::ifstream file(std::string(ORVANE_SOURCE_DIR) + "/app/tests/fixtures/passes_oracle.json");
  ASSERT_TRUE(file.good());
  const auto fixture = nlohmann::json::parse(file);
  const std::string name = fixture["name"];
  auto elements = core::read_element_set(name, fixture["line1"].get<std::string>(),
                                         fixture["line2"].get<std::string>());
  ASSERT_TRUE(elements.has_value());

  auto list = std::make_shared<EntryList>();
  // An earlier entry that also contains "zar" would win; this one does not.
  list->entries = {core::TleEntry{"NOAA 19", *elements}, core::TleEntry{name, *elements}};
  const core::Observer observer{"Oracle site", fixture["observer"]["latitude_deg"],
                                fixture["observer"]["longitude_deg"],
                                fixture["observer"]["elevation_m"]};
  PassServer server(list, observer, fixture["start_jd"]);

  // "days=3" is the oracle's window; percent-encoded name, other keys ignored.
  const Reply r = server.get("/api/v1/passes/%28zar?days=3&min_alt=10&units=metric");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(list->lock.reads.load(), 1);
  const auto body = nlohmann::json::parse(r.body);
  EXPECT_EQ(body["satellite"], name);
  EXPECT_EQ(body["observer"], "Oracle site");
  EXPECT_EQ(
      r.body.find(R"("days":3.0,"min_peak_alt_deg":10.0,"observer":"Oracle site","passes":[)"), 1u);

  const auto& got = body["passes"];
  const auto& want = fixture["passes"];
  ASSERT_EQ(got.size(), want.size());
  ASSERT_GT(got.size(), 3u);
  // The propagators differ in their last bits: rise and set within a second, the peak within
  // one 10-second scan step, and the rounded numbers within one unit of their last place.
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    const auto& g = got[i];
    const auto& w = want[i];
    EXPECT_LE(std::abs(seconds_of(g["rise_utc"]) - seconds_of(w["rise_utc"])), 1.0);
    EXPECT_LE(std::abs(seconds_of(g["set_utc"]) - seconds_of(w["set_utc"])), 1.0);
    EXPECT_LE(std::abs(seconds_of(g["peak_utc"]) - seconds_of(w["peak_utc"])), 10.0);
    EXPECT_LE(std::abs(g["duration_s"].get<double>() - w["duration_s"].get<double>()), 1.0);
    EXPECT_LE(std::abs(g["peak_alt_deg"].get<double>() - w["peak_alt_deg"].get<double>()),
              0.1 + 1e-9);
    EXPECT_EQ(g["rise_dir"], core::compass_point(w["rise_az_deg"]));
    EXPECT_EQ(g["set_dir"], core::compass_point(w["set_az_deg"]));
    EXPECT_EQ(g.size(), 8u);
  }
  // The first pass was already up at the start: its rise lies a minute before it.
  EXPECT_NEAR(seconds_of(got[0]["rise_utc"]), seconds_of(fixture["start_utc"]) - 60.0, 1.0);
}

TEST(PassEndpoint, ErrorsThroughTheServer) {
  auto list = std::make_shared<EntryList>();
  PassServer server(list, core::default_observer(), 2454730.5);

  // Before any element set has arrived, and for a name nobody has: 404 with the name as sent,
  // percent-decoded, JSON-escaped.
  const Reply missing = server.get("/api/v1/passes/Hub%22ble%20%C3%A9");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.content_type, "application/json");
  EXPECT_EQ(missing.body, R"j({"error":"'Hub\"ble é' not found"})j");

  // An unreadable query is refused before the list is touched.
  const int reads = list->lock.reads.load();
  for (const char* query : {"days=abc", "days=1&days=2", "min_alt=%zz", "days=nan", "days=-inf",
                            "min_alt=inf", "min_alt=1e999"}) {
    const Reply bad = server.get(std::string("/api/v1/passes/iss?") + query);
    EXPECT_EQ(bad.status, 400u) << query;
    EXPECT_FALSE(bad.body.empty()) << query;
    EXPECT_EQ(bad.content_type.rfind("text/plain", 0), 0u) << bad.content_type;
  }
  EXPECT_EQ(list->lock.reads.load(), reads);
}

// What a request names: digits are a catalogue number and nothing else, a blank name is
// refused rather than taken as the first satellite listed.
TEST(PassEndpoint, NumbersAndBlankNames) {
  auto list = std::make_shared<EntryList>();
  const auto numbered = [](std::string name, std::uint64_t number) {
    core::TleEntry e = core::fixtures::iss_entry();
    e.name = std::move(name);
    e.elements.catalog_number = number;
    return e;
  };
  list->entries = {numbered("STARLINK-1000", 45000), numbered("STARLINK 1001", 45001),
                   numbered("ISS (ZARYA)", 25544)};
  PassServer server(list, core::default_observer(), 2454730.5);
  const struct {
    const char* name;  // as sent in the path
    unsigned status;
    const char* satellite;  // for a 200
  } cases[] = {
      {"1001", 404, nullptr},
      {"0", 404, nullptr},
      {"%20", 400, nullptr},
      {"%20%09", 400, nullptr},
      {"", 400, nullptr},
      {"25544", 200, "ISS (ZARYA)"},
      {"45001", 200, "STARLINK 1001"},
      {"link%201001", 200, "STARLINK 1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply r = server.get(std::string("/api/v1/passes/") + c.name + "?days=1");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 400) {
      EXPECT_EQ(r.content_type.rfind("text/plain", 0), 0u);
    }
    if (c.status == 200) {
      EXPECT_EQ(nlohmann::json::parse(r.body)["satellite"], c.satellite);
    }
  }
}

// The route's own handler on a state of the same shape as AppState, with the system clock.
TEST(PassEndpoint, RouteHandlerReadsTheStateAndTheSystemClock) {
  struct State {
    std::shared_ptr<ObserverCell> observer;
    std::shared_ptr<EntryList> tles;
    // Not read by the pass search; absent, as a state without catalogues has them.
    std::shared_ptr<const std::vector<core::Star>> stars;
    std::shared_ptr<const StandardMagnitudes> magnitudes;
    std::shared_ptr<SatcatCell> satcat;
  } state{std::make_shared<ObserverCell>(core::default_observer()), std::make_shared<EntryList>()};
  state.tles->entries = {core::fixtures::iss_entry()};

  Request request;
  request.query = "days=1";
  request.params = {{"name", "zarya"}};
  const double before = core::julian_date_now().value();
  net::io_context io;
  auto answer = net::co_spawn(io, get_search<PassRoute>(request, state), net::use_future);
  io.run();
  const Response r = answer.get();
  EXPECT_EQ(r.status, http::status::ok);
  const auto body = nlohmann::json::parse(std::get<std::string>(r.body));
  EXPECT_EQ(body["days"], 1.0);
  EXPECT_EQ(body["observer"], "Atlanta, GA");
  EXPECT_EQ(body["satellite"], "ISS (ZARYA)");
  // The search starts at the present: no rise earlier than a minute before the request.
  for (const auto& p : body["passes"]) {
    EXPECT_GE(p["rise_utc"].get<std::string>(), core::format_utc_seconds(before - 61.0 / 86400.0));
  }
  EXPECT_EQ(state.tles->lock.reads.load(), 1);
}

// The route in the real backend: before any element set has arrived, every name is unknown.
TEST(PassEndpoint, RealBackendRouteAnswersNotFoundWhileTheListIsEmpty) {
  testing::TestBackend backend;
  const auto r = backend.get("/api/v1/passes/iss%20(zarya)?days=30");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, R"j({"error":"'iss (zarya)' not found"})j");
  EXPECT_EQ(backend.get("/api/v1/passes/iss?days=x").status, 400u);
}

}  // namespace
}  // namespace orvane::app
