#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "concurrency/runtime.hpp"
#include "fixture_element_service.hpp"
#include "test_backend.hpp"
#include "tle/refresh.hpp"

namespace asio = boost::asio;
using namespace orvane::app;
using orvane::app::testing::LogCapture;
using orvane::app::testing::TestBackend;
using namespace std::chrono_literals;

namespace {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

// The list's size as a reader sees it now; nothing while the lock is held or queued for.
std::optional<std::size_t> size_now(TleList& list) {
  auto guard = list.lock.try_lock_shared();
  if (!guard) return std::nullopt;
  return list.entries.size();
}

std::size_t count_lines(std::string_view a, std::string_view b) {
  const auto lines = LogCapture::instance().lines();
  return std::ranges::count_if(
      lines, [&](const std::string& l) { return l.find(a) != l.npos && l.find(b) != l.npos; });
}

RefreshOptions refresh_from(const std::string& base, std::chrono::milliseconds interval) {
  RefreshOptions o;
  o.fetch.base = base;
  o.fetch.total_timeout = 5s;
  o.interval = interval;
  o.retry_first = interval;
  return o;
}

}  // namespace

// One task through a good answer, an error answer and an empty answer, with the two log
// events: the good list survives the error; the empty answer replaces it completely.
TEST(TleRefresh, SwapsOnSuccessKeepsTheListOnFailure) {
  LogCapture::instance().clear();
  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, refresh_from(fixture.base(), 300ms)),
                 asio::detached);

  ASSERT_TRUE(eventually([&] { return size_now(*list) == 13u; }));
  EXPECT_GE(count_lines(" INFO orvane_app_lib: TLEs refreshed", "count=13"), 1u);
  std::vector<orvane::core::TleEntry> first;
  {
    auto g = list->lock.try_lock_shared();
    ASSERT_TRUE(g);
    first = list->entries;
  }

  fixture.set_mode("status500");
  ASSERT_TRUE(eventually([&] {
    return count_lines("ERROR orvane_app_lib: TLE fetch failed", "HTTP status 500") > 0;
  }));
  {
    auto g = list->lock.try_lock_shared();
    ASSERT_TRUE(g);
    EXPECT_EQ(list->entries, first) << "a failed attempt leaves the list as it was";
  }

  // An answer without element sets (a captive portal's page, an empty body) is a failed
  // attempt like any other: the list stays, the error says what came instead.
  for (const char* mode : {"portal", "empty"}) {
    SCOPED_TRACE(mode);
    LogCapture::instance().clear();
    fixture.set_mode(mode);
    ASSERT_TRUE(eventually([&] {
      return count_lines("ERROR orvane_app_lib: TLE fetch failed",
                         "no element sets in the answer") > 0;
    }));
    auto g = list->lock.try_lock_shared();
    ASSERT_TRUE(g);
    EXPECT_EQ(list->entries, first);
    EXPECT_EQ(count_lines("TLEs refreshed", "count=0"), 0u);
  }
}

TEST(TleRefresh, NextAttemptDelay) {
  RefreshOptions o;
  o.interval = 6h;
  o.retry_first = 1min;
  struct Case {
    RefreshOutcome outcome;
    std::chrono::milliseconds delay;
  };
  const Case cases[] = {
      {{.ok = true}, 6h},
      {{.failures_in_a_row = 1}, 1min},
      {{.failures_in_a_row = 2}, 2min},
      {{.failures_in_a_row = 3}, 4min},
      {{.failures_in_a_row = 9}, 256min},
      {{.failures_in_a_row = 10}, 6h},  // 512 min: capped
      {{.failures_in_a_row = 4000000000u}, 6h},
      {{.refused = true}, 6h},
      {{.refused = true, .retry_after = 60s}, 6h},
      {{.refused = true, .retry_after = 8h}, 8h},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.outcome.failures_in_a_row << (c.outcome.ok ? " ok" : "")
                                      << (c.outcome.refused ? " refused" : ""));
    EXPECT_EQ(next_refresh_delay(o, c.outcome), c.delay);
  }
}

// No network at start-up must not mean no satellites for six hours: failed attempts are
// retried after 1, 2, 4 ... periods, and the first good answer fills the list.
TEST(TleRefresh, RetriesSoonAfterNetworkFailures) {
  LogCapture::instance().clear();
  orvane::test::FixtureElementService fixture({"--mode", "status503"});
  auto list = std::make_shared<TleList>();
  Runtime runtime(2);
  RefreshOptions o = refresh_from(fixture.base(), 1h);
  o.retry_first = 300ms;
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);

  // Attempts at about 0, 0.3 and 0.9 s; the fourth would be at 2.1 s.
  ASSERT_TRUE(eventually([&] { return fixture.requests() >= 3; }, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fixture.requests(), 3) << "the waits double";
  EXPECT_EQ(count_lines("TLE fetch failed", "HTTP status 503"), 3u);
  EXPECT_EQ(size_now(*list), 0u);

  fixture.set_mode("ok");
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 13u; }, 5s));
  EXPECT_EQ(list->status().source, TleSource::download);
  EXPECT_FALSE(list->status().last_error);
}

// A refusal is not retried early: the next attempt waits for the regular slot or the
// service's Retry-After, whichever is later, and the service's words are logged once.
TEST(TleRefresh, RefusalWaitsAndIsLoggedOnce) {
  LogCapture::instance().clear();
  orvane::test::FixtureElementService fixture({"--mode", "refused", "--retry-after", "1"});
  auto list = std::make_shared<TleList>();
  Runtime runtime(2);
  RefreshOptions o = refresh_from(fixture.base(), 200ms);
  o.retry_first = 10ms;
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);

  ASSERT_TRUE(eventually([&] { return fixture.requests() >= 1; }, 5s));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(fixture.requests(), 1) << "Retry-After (1 s) is later than the slot (0.2 s)";
  ASSERT_TRUE(eventually([&] { return fixture.requests() >= 3; }, 5s));
  // The service counts a request on arrival; its failure is logged once the answer is read.
  EXPECT_TRUE(
      eventually([&] { return count_lines("TLE fetch failed", "HTTP status 403") >= 3u; }, 5s));
  EXPECT_EQ(count_lines("TLE fetch failed", "Too many requests from your address"), 1u);
  const TleStatus status = list->status();
  EXPECT_TRUE(status.refused);
  EXPECT_EQ(status.source, TleSource::none);
}

// The swap waits for a reader that holds the list, and happens as soon as it lets go.
TEST(TleRefresh, SwapWaitsForReaders) {
  LogCapture::instance().clear();
  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  auto reader = list->lock.try_lock_shared();
  ASSERT_TRUE(reader);
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, refresh_from(fixture.base(), 1h)),
                 asio::detached);

  ASSERT_TRUE(eventually([&] { return list->lock.stats().waiting == 1; }));
  EXPECT_EQ(count_lines("TLEs refreshed", "count=13"), 1u) << "logged before the list is replaced";
  EXPECT_TRUE(list->entries.empty());
  reader.reset();
  EXPECT_TRUE(eventually([&] { return size_now(*list) == 13u; }));
}

// Through the real server: the count as the list holds it, no download caused by asking.
TEST(TleRefreshEndpoint, CountsWithoutDownloading) {
  orvane::test::FixtureElementService fixture;
  {
    // The first download never finishes here, so the list stays empty.
    BackendOptions options;
    options.tle_refresh = refresh_from(fixture.base("stall"), 1h);
    options.tle_refresh->fetch.total_timeout = 60s;
    TestBackend backend(std::move(options));
    const auto r = backend.request(http::verb::post, "/api/v1/tle/refresh", "{\"ignored\":true}");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header(http::field::content_type), "application/json");
    EXPECT_EQ(r.body, "{\"tle_count\":0}");
  }
  {
    BackendOptions options;
    options.tle_refresh = refresh_from(fixture.base(), 1h);
    TestBackend backend(std::move(options));
    ASSERT_TRUE(eventually([&] {
      return backend.request(http::verb::post, "/api/v1/tle/refresh").body == "{\"tle_count\":13}";
    }));
    const int downloads = fixture.requests();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(backend.request(http::verb::post, "/api/v1/tle/refresh").status, 200u);
    EXPECT_EQ(fixture.requests(), downloads);
    EXPECT_EQ(backend.get("/api/v1/tle/refresh").status, 405u);
  }
}

namespace {

// Seconds since the epoch of "YYYY-MM-DDTHH:MM:SS+00:00".
std::optional<std::int64_t> utc_seconds(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  std::tm tm{};
  const std::string text = value.get<std::string>();
  if (text.size() != 25 || text.substr(19) != "+00:00") return std::nullopt;
  if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
             &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm));
}

std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// GET /api/v1/tle/status through the real server, for each way the refresh can stand.
TEST(TleStatusEndpoint, TellsWhereTheListCameFromAndWhatHappensNext) {
  struct Case {
    std::vector<std::string> fixture_args;
    std::string source;
    unsigned count;
    const char* format;  // null: none yet
    bool downloaded;
    std::string error_mentions;  // empty: last_error is null
    bool refused;
    std::int64_t next_in_s;  // about
  };
  const Case cases[] = {
      {{"--mode", "ok"}, "download", 13, "json", true, "", false, 6 * 3600},
      {{"--mode", "portal"}, "none", 0, nullptr, false, "no element sets in the answer", false, 60},
      {{"--mode", "status429", "--retry-after", "43200"},
       "none",
       0,
       nullptr,
       false,
       "HTTP status 429",
       true,
       43200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture_args[1]);
    orvane::test::FixtureElementService fixture(c.fixture_args);
    BackendOptions options;
    options.tle_refresh = RefreshOptions{FetchOptions{.base = fixture.base()}};
    TestBackend backend(std::move(options));
    nlohmann::json status;
    ASSERT_TRUE(eventually([&] {
      const auto r = backend.get("/api/v1/tle/status");
      if (r.status != 200) return false;
      status = nlohmann::json::parse(r.body);
      return status["last_attempt_utc"].is_string() &&
             utc_seconds(status["next_attempt_utc"]) > utc_seconds(status["last_attempt_utc"]);
    }));
    const auto r = backend.get("/api/v1/tle/status");
    EXPECT_EQ(r.header(http::field::content_type), "application/json");
    std::vector<std::string> keys;
    for (auto& [key, value] : status.items()) keys.push_back(key);
    // nlohmann sorts; the order on the wire is checked below.
    EXPECT_EQ(r.body.find("{\"source\":"), 0u) << r.body;
    EXPECT_LT(r.body.find("\"last_error\""), r.body.find("\"next_attempt_utc\"")) << r.body;
    EXPECT_EQ(keys.size(), 9u) << r.body;
    // The satellite catalogue is asked only after a good download, and the fixture answers it.
    EXPECT_TRUE(status["satcat_error"].is_null()) << r.body;

    EXPECT_EQ(status["source"], c.source);
    EXPECT_EQ(status["count"], c.count);
    if (c.format)
      EXPECT_EQ(status["format"], c.format) << r.body;
    else
      EXPECT_TRUE(status["format"].is_null()) << r.body;
    EXPECT_EQ(status["downloaded_utc"].is_string(), c.downloaded) << r.body;
    if (c.error_mentions.empty()) {
      EXPECT_TRUE(status["last_error"].is_null()) << r.body;
    } else {
      EXPECT_NE(status["last_error"].get<std::string>().find(c.error_mentions), std::string::npos)
          << r.body;
    }
    EXPECT_EQ(status["refused"], c.refused);
    const auto next = utc_seconds(status["next_attempt_utc"]);
    ASSERT_TRUE(next) << r.body;
    EXPECT_NEAR(static_cast<double>(*next - now_s()), static_cast<double>(c.next_in_s), 15.0);
  }
}

// Element sets kept from an earlier run: the list and the status say so before any attempt.
TEST(TleStatusEndpoint, SeededListIsKept) {
  orvane::test::FixtureElementService fixture({"--mode", "stall"});
  auto list = std::make_shared<TleList>();
  const auto downloaded = std::chrono::system_clock::now() - 2h;
  seed_tle_list(*list, std::vector<orvane::core::TleEntry>(3), downloaded);
  Runtime runtime(1);
  RefreshOptions o = refresh_from(fixture.base(), 1h);
  o.first_attempt_after = 1h;
  start_tle_refresh(runtime.executor(), list, o);
  ASSERT_TRUE(eventually([&] { return list->status().next_attempt_utc.has_value(); }));
  const TleStatus status = list->status();
  EXPECT_EQ(status.source, TleSource::kept);
  EXPECT_EQ(status.count, 3u);
  EXPECT_EQ(status.downloaded_utc, downloaded);
  EXPECT_FALSE(status.last_attempt_utc);
  EXPECT_EQ(size_now(*list), 3u);
  EXPECT_EQ(fixture.requests(), 0);
}
