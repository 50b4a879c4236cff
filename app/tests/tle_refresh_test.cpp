#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "concurrency/runtime.hpp"
#include "elements/refresh.hpp"
#include "fixture_element_service.hpp"
#include "test_backend.hpp"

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
  const ScheduleTiming o{.interval = 6h, .retry_first = 1min};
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
TEST(TleRefresh, FirstRetryWaitFromTheEnvironment) {
  struct Case {
    std::string_view text;
    std::optional<std::chrono::seconds> seconds;
  };
  const Case cases[] = {
      {"1", std::chrono::seconds(1)},
      {"2", std::chrono::seconds(2)},
      {"3600", std::chrono::seconds(3600)},
      {"0", std::nullopt},
      {"3601", std::nullopt},
      {"-5", std::nullopt},
      {"2.5", std::nullopt},
      {"2s", std::nullopt},
      {"", std::nullopt},
      {" 2", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_element_retry(c.text), c.seconds) << c.text;
}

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
    EXPECT_EQ(keys.size(), 10u) << r.body;
    // One source, the default group, as the list stands.
    ASSERT_EQ(status["sources"].size(), 1u) << r.body;
    const nlohmann::json& visual = status["sources"][0];
    EXPECT_EQ(visual["kind"], "group");
    EXPECT_EQ(visual["name"], "visual");
    EXPECT_EQ(visual["count"], c.count);
    EXPECT_EQ(visual["error"].is_null(), c.error_mentions.empty()) << r.body;
    EXPECT_EQ(visual["last_success_utc"].is_string(), c.downloaded) << r.body;
    EXPECT_EQ(visual["not_found"], false);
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

namespace {

// The entries now, under the read lock.
std::vector<orvane::core::TleEntry> entries_now(TleList& list) {
  for (;;) {
    if (auto g = list.lock.try_lock_shared()) return list.entries;
    std::this_thread::sleep_for(5ms);
  }
}

const orvane::core::TleEntry* find_number(const std::vector<orvane::core::TleEntry>& entries,
                                          std::uint64_t number) {
  const auto at = std::ranges::find_if(
      entries, [&](const auto& e) { return e.elements.catalog_number == number; });
  return at == entries.end() ? nullptr : &*at;
}

std::size_t queries_of(const orvane::test::FixtureElementService& fixture, std::string_view q) {
  return static_cast<std::size_t>(std::ranges::count(fixture.queries(), q));
}

std::optional<SourceStatus> source_named(const TleStatus& status, std::string_view name) {
  const auto at =
      std::ranges::find_if(status.sources, [&](const auto& s) { return s.name == name; });
  if (at == status.sources.end()) return std::nullopt;
  return *at;
}

ElementSources groups_and_watch(std::vector<std::string> groups,
                                std::vector<std::uint64_t> watch = {}) {
  ElementSources s;
  s.groups = std::move(groups);
  s.watch = std::move(watch);
  return s;
}

}  // namespace

// Two groups and some watched numbers in one round, one request each: an object in several is
// one satellite listing all of them, and the kept text carries the groups.
TEST(TleSources, GroupsAndWatchedNumbersMergeByCatalogueNumber) {
  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  // ISS is in both groups and watched; CSS is a station, watched too; 100004 is only watched;
  // 999999 is unknown to the service.
  list->set_sources(groups_and_watch({"visual", "stations"}, {25544, 100004, 999999}));
  std::string kept_text;
  std::mutex kept_mutex;
  RefreshOptions o = refresh_from(fixture.base(), 1h);
  o.check_every = 50ms;
  o.on_downloaded = [&](std::string_view text) {
    std::lock_guard g(kept_mutex);
    kept_text = text;
  };
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);

  ASSERT_TRUE(eventually([&] {
    const TleStatus s = list->status();
    const std::optional<SourceStatus> unknown = source_named(s, "999999");
    return size_now(*list) == 16u && unknown && unknown->last_attempt_utc;
  }));
  const auto entries = entries_now(*list);
  using Groups = std::vector<std::string>;
  const struct {
    std::uint64_t number;
    Groups groups;
  } expected[] = {
      {25544, {"visual", "stations", "watch"}},
      {90001, {"visual"}},
      {123456789, {"visual"}},
      {48274, {"stations"}},
      {100003, {"stations"}},
      {100004, {"watch"}},
  };
  for (const auto& c : expected) {
    SCOPED_TRACE(c.number);
    const auto* e = find_number(entries, c.number);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->groups, c.groups);
  }
  EXPECT_EQ(std::ranges::count_if(entries,
                                  [](const auto& e) { return e.elements.catalog_number == 25544; }),
            1);

  std::this_thread::sleep_for(300ms);  // several checks later: nothing asked twice
  for (const char* q :
       {"GROUP=visual&FORMAT=json", "GROUP=stations&FORMAT=json", "CATNR=25544&FORMAT=json",
        "CATNR=100004&FORMAT=json", "CATNR=999999&FORMAT=json"}) {
    EXPECT_EQ(queries_of(fixture, q), 1u) << q;
  }
  EXPECT_EQ(fixture.requests(), 5);

  const TleStatus status = list->status();
  EXPECT_EQ(status.source, TleSource::download);
  EXPECT_EQ(status.count, 16u);
  EXPECT_FALSE(status.last_error) << "an unknown number is not the list's failure";
  ASSERT_EQ(status.sources.size(), 5u);
  const std::optional<SourceStatus> unknown = source_named(status, "999999");
  EXPECT_EQ(unknown->kind, SourceKind::watch);
  EXPECT_TRUE(unknown->not_found);
  EXPECT_NE(unknown->error.value_or("").find("No GP data found"), std::string::npos);
  EXPECT_EQ(unknown->count, 0u);
  const std::optional<SourceStatus> stations = source_named(status, "stations");
  EXPECT_EQ(stations->kind, SourceKind::group);
  EXPECT_EQ(stations->count, 3u);
  EXPECT_TRUE(stations->last_success_utc);

  std::lock_guard g(kept_mutex);
  const auto kept = nlohmann::json::parse(kept_text);
  ASSERT_EQ(kept.size(), 16u);
  for (const auto& record : kept) {
    if (record["NORAD_CAT_ID"] == 25544) {
      EXPECT_EQ(record["groups"], nlohmann::json({"visual", "stations", "watch"}));
    }
  }
}

// A group whose download fails keeps the element sets it gave; the others go on updating.
TEST(TleSources, AFailingGroupKeepsItsElementSets) {
  LogCapture::instance().clear();
  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  list->set_sources(groups_and_watch({"visual", "stations"}));
  RefreshOptions o = refresh_from(fixture.base(), 400ms);
  o.check_every = 50ms;
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 15u; }));

  fixture.set_failing_groups("stations");
  const int before = fixture.requests();
  ASSERT_TRUE(eventually([&] {
    const std::optional<SourceStatus> s = source_named(list->status(), "stations");
    return s && s->error && fixture.requests() >= before + 4;
  }));
  const auto entries = entries_now(*list);
  EXPECT_EQ(entries.size(), 15u);
  ASSERT_TRUE(find_number(entries, 48274)) << "CSS stays from the last good answer";
  const TleStatus status = list->status();
  EXPECT_NE(status.last_error.value_or("").find("HTTP status 500"), std::string::npos);
  EXPECT_FALSE(source_named(status, "visual")->error);
  EXPECT_EQ(source_named(status, "stations")->count, 3u);
  EXPECT_GE(queries_of(fixture, "GROUP=visual&FORMAT=json"), 2u) << "visual kept updating";
}

// An answer in which most records are refused (here 12 of 13 lack MEAN_MOTION) is a failed
// attempt: the list and its kept copy stay as the last good answer left them, and the status
// says why. Such an answer used to replace both with its one readable record.
TEST(TleSources, AMostlyRefusedAnswerKeepsTheLastGoodList) {
  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  RefreshOptions o = refresh_from(fixture.base(), 300ms);
  std::mutex kept_mutex;
  std::vector<std::size_t> kept_counts;
  o.on_downloaded = [&](std::string_view text) {
    const std::size_t n = orvane::core::read_element_text(text).entries.size();
    std::lock_guard g(kept_mutex);
    kept_counts.push_back(n);
  };
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 13u; }));

  fixture.set_mode("mostlybad");
  ASSERT_TRUE(eventually([&] {
    return list->status().last_error.value_or("").find("12 of 13 element sets refused") !=
           std::string::npos;
  })) << list->status().last_error.value_or("no error");
  const TleStatus status = list->status();
  EXPECT_EQ(status.count, 13u);
  ASSERT_TRUE(source_named(status, "visual"));
  EXPECT_NE(source_named(status, "visual")->error.value_or("").find("missing MEAN_MOTION"),
            std::string::npos);
  EXPECT_EQ(entries_now(*list).size(), 13u);
  std::lock_guard g(kept_mutex);
  ASSERT_FALSE(kept_counts.empty());
  for (const std::size_t n : kept_counts) EXPECT_EQ(n, 13u) << "the kept copy was replaced";
}

// A change of sources is taken up at the next check, without a restart and without asking
// again for what the list already has.
TEST(TleSources, ChangedSourcesTakeEffectSoon) {
  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  RefreshOptions o = refresh_from(fixture.base(), 1h);
  o.check_every = 50ms;
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 13u; }));

  list->set_sources(groups_and_watch({"visual", "last-30-days"}));
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 14u; }));
  EXPECT_EQ(find_number(entries_now(*list), 100001)->groups,
            (std::vector<std::string>{"visual", "last-30-days"}));
  // Dropped again: its satellites leave the list at once.
  list->set_sources(groups_and_watch({"visual"}));
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 13u; }));
  EXPECT_FALSE(find_number(entries_now(*list), 100004));
  EXPECT_EQ(queries_of(fixture, "GROUP=visual&FORMAT=json"), 1u);
  EXPECT_EQ(queries_of(fixture, "GROUP=last-30-days&FORMAT=json"), 1u);
}

// The status says what is loaded and from where: a list that only the file gave says "file"
// (not "none"), an object listed twice counts once (in the list and in its source), and the
// sources are listed while the first download is still under way.
TEST(TleStatusEndpoint, SaysWhatIsLoadedAndFromWhere) {
  char dir_template[] = "/tmp/orvane-elements-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::filesystem::path dir = dir_template;
  const auto path = dir / "mine.txt";
  const std::string iss =
      "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
  std::ofstream(path, std::ios::binary) << "ISS\n" + iss + "ISS AGAIN\n" + iss +
                                               R"(MY SAT
1 27001U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927
2 27001  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537
)";
  ASSERT_EQ(read_elements_file(path)->size(), 3u) << "the file lists the ISS twice";

  // The service never answers: the first download stays under way while we look.
  orvane::test::FixtureElementService stalling({"--mode", "stall"});
  auto list = std::make_shared<TleList>();
  ElementSources sources;
  sources.groups = {"visual"};
  sources.file = path;
  list->set_sources(sources);
  RefreshOptions o = refresh_from(stalling.base(), 1h);
  o.fetch.total_timeout = 30s;
  o.check_every = 30ms;
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);

  ASSERT_TRUE(eventually([&] { return list->status().sources.size() == 2; }, 5s))
      << "no sources listed during the first download";
  ASSERT_TRUE(eventually([&] { return list->status().count == 2; }, 5s));
  const TleStatus status = list->status();
  EXPECT_EQ(status.source, TleSource::file);
  EXPECT_EQ(entries_now(*list).size(), 2u);
  const std::optional<SourceStatus> file = source_named(status, path.string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->count, 2u);
  const std::optional<SourceStatus> visual = source_named(status, "visual");
  ASSERT_TRUE(visual);
  EXPECT_FALSE(visual->last_success_utc);
  std::filesystem::remove_all(dir);
}

// A local file of element sets joins the list as the group "file", is read again when it
// changes, and a file that is not one (a folder, an empty file) is a status error.
TEST(TleSources, TheLocalFileIsReadAtStartAndWhenItChanges) {
  LogCapture::instance().clear();
  char dir_template[] = "/tmp/orvane-elements-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::filesystem::path dir = dir_template;
  const auto path = dir / "mine.txt";
  const auto write = [&](std::string_view text) {
    const auto tmp = dir / "next";
    std::ofstream(tmp, std::ios::binary) << text;
    std::filesystem::rename(tmp, path);
  };
  write(
      "MY SAT\n1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n");

  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  ElementSources sources;
  sources.groups = {"visual"};
  sources.file = path;
  list->set_sources(sources);
  RefreshOptions o = refresh_from(fixture.base(), 1h);
  o.check_every = 30ms;
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);

  ASSERT_TRUE(eventually([&] {
    const auto e = entries_now(*list);
    const auto* iss = find_number(e, 25544);
    return iss && iss->groups.size() == 2;
  }));
  {
    const auto e = entries_now(*list);
    EXPECT_EQ(e.size(), 13u);
    EXPECT_EQ(find_number(e, 25544)->groups, (std::vector<std::string>{"visual", "file"}));
    EXPECT_EQ(find_number(e, 25544)->name, "ISS (ZARYA)") << "the newer element set wins";
  }

  write(R"([{"OBJECT_NAME":"MY NEW","NORAD_CAT_ID":270001,"EPOCH":"2026-12-16T00:00:00",)"
        R"("MEAN_MOTION":15,"ECCENTRICITY":0.001,"INCLINATION":51,"RA_OF_ASC_NODE":0,)"
        R"("ARG_OF_PERICENTER":0,"MEAN_ANOMALY":0,"BSTAR":0}])");
  ASSERT_TRUE(eventually([&] { return find_number(entries_now(*list), 270001) != nullptr; }));
  {
    const auto e = entries_now(*list);
    EXPECT_EQ(e.size(), 14u);
    EXPECT_EQ(find_number(e, 270001)->groups, std::vector<std::string>{"file"});
    EXPECT_EQ(find_number(e, 25544)->groups, std::vector<std::string>{"visual"});
  }
  const std::optional<SourceStatus> file = source_named(list->status(), path.string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, SourceKind::file);
  EXPECT_EQ(file->count, 1u);

  // Not a usable file: the status says why, the list keeps what the file gave.
  for (const char* what : {"empty", "folder"}) {
    SCOPED_TRACE(what);
    std::filesystem::remove_all(path);
    if (std::string_view(what) == "empty")
      std::ofstream(path) << "";
    else
      std::filesystem::create_directory(path);
    const char* reason =
        std::string_view(what) == "empty" ? "no element sets in the file" : "not a regular file";
    ASSERT_TRUE(eventually([&] {
      const std::optional<SourceStatus> s = source_named(list->status(), path.string());
      return s && s->error && s->error->find(reason) != std::string::npos;
    })) << source_named(list->status(), path.string())->error.value_or("");
    EXPECT_TRUE(find_number(entries_now(*list), 270001));
  }
  EXPECT_GE(count_lines("element file not read", "not a regular file"), 1u);
  std::filesystem::remove_all(dir);
}

// A FIFO put at the file's path between the look at the path and the open must not wedge the
// refresh task: the file is opened without waiting and checked as opened. Here a FIFO and a
// regular file take turns at the path while the task reads it every millisecond; afterwards
// the last file and a change of sources must both be taken up. (A FIFO that won the race
// blocked the task in its open for good, so that neither ever was.)
TEST(TleSources, AFifoSwappedInNeverWedgesTheRefresh) {
  char dir_template[] = "/tmp/orvane-elements-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::filesystem::path dir = dir_template;
  const auto path = dir / "mine.txt";
  const auto fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string tle =
      "MY SAT\n1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
  const auto put_file = [&](std::string_view text) {
    std::ofstream(dir / "next", std::ios::binary) << text;
    std::filesystem::rename(dir / "next", path);
  };
  put_file(tle);

  orvane::test::FixtureElementService fixture;
  auto list = std::make_shared<TleList>();
  ElementSources sources;
  sources.groups = {"visual"};
  sources.file = path;
  list->set_sources(sources);
  RefreshOptions o = refresh_from(fixture.base(), 1h);
  o.check_every = 1ms;
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, o), asio::detached);
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 13u; }));

  const auto swap_until = std::chrono::steady_clock::now() + 1500ms;
  for (int turn = 0; std::chrono::steady_clock::now() < swap_until; ++turn) {
    // The same FIFO each time, so that a reader stuck in it can be let go below.
    std::filesystem::create_hard_link(fifo, dir / "next-fifo");
    std::filesystem::rename(dir / "next-fifo", path);
    std::this_thread::sleep_for(200us);
    put_file(tle + std::string(static_cast<std::size_t>(turn % 7), '\n'));
    std::this_thread::sleep_for(200us);
  }
  put_file(R"([{"OBJECT_NAME":"MY NEW","NORAD_CAT_ID":270001,"EPOCH":"2026-12-16T00:00:00",)"
           R"("MEAN_MOTION":15,"ECCENTRICITY":0.001,"INCLINATION":51,"RA_OF_ASC_NODE":0,)"
           R"("ARG_OF_PERICENTER":0,"MEAN_ANOMALY":0,"BSTAR":0}])");
  sources.groups = {"visual", "stations"};
  list->set_sources(sources);
  const bool applied = eventually([&] {
    const auto e = entries_now(*list);
    return find_number(e, 270001) != nullptr && e.size() == 16u;
  });
  // Lets a reader stuck in the FIFO go, so that a failure here does not also hang the exit.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  EXPECT_TRUE(applied) << "the refresh stopped: " << entries_now(*list).size() << " entries";
  std::filesystem::remove_all(dir);
}

// What the file reader refuses, and what it reads.
TEST(TleSources, ElementFileReading) {
  char dir_template[] = "/tmp/orvane-elements-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::filesystem::path dir = dir_template;
  std::ofstream(dir / "three.tle")
      << "ISS (ZARYA)\n1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
         "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n";
  std::ofstream(dir / "two.csv")
      << "NORAD_CAT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,"
         "ARG_OF_PERICENTER,MEAN_ANOMALY,BSTAR\n5,2026-12-16T00:00:00,15,0.001,51,0,0,0,0\n";
  std::ofstream(dir / "login.html") << "<html>please log in</html>";
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  {
    std::ofstream big(dir / "big.json");
    big.seekp(static_cast<std::streamoff>(MAX_ELEMENTS_FILE_BYTES));
    big << "]";
  }
  const struct {
    const char* name;
    std::size_t count;  // 0: refused
    const char* reason;
  } cases[] = {
      {"three.tle", 1, ""},
      {"two.csv", 1, ""},
      {"login.html", 0, "no element sets in the file"},
      {"fifo", 0, "not a regular file"},
      {"big.json", 0, "more than the limit of 134217728 bytes"},
      {"missing", 0, "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_elements_file(dir / c.name);
    if (c.count > 0) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->size(), c.count);
      EXPECT_EQ(read->front().groups, std::vector<std::string>{"file"});
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(c.reason), std::string::npos) << read.error();
    }
  }
  std::filesystem::remove_all(dir);
}

// A large list through the real server: the map carries the 250 highest and says how many are
// up; the satellite list has them all. The extra satellites come from a local file named by
// the environment: 300 geostationary ones over the Americas, all up from Atlanta.
TEST(MapCap, TheSnapshotCarriesTheHighestAndTheCount) {
  orvane::test::FixtureElementService fixture;
  const auto geo = orvane::test::FixtureElementService::request(
      fixture.base() + "/NORAD/elements/gp.php?CATNR=90008&FORMAT=json", std::nullopt);
  ASSERT_EQ(geo.first, 200);
  const nlohmann::json one = nlohmann::json::parse(geo.second).at(0);
  nlohmann::json many = nlohmann::json::array();
  for (int i = 0; i < 300; ++i) {
    nlohmann::json r = one;
    r["NORAD_CAT_ID"] = 200000 + i;
    r["OBJECT_NAME"] = "GEO " + std::to_string(i);
    r["MEAN_ANOMALY"] = one["MEAN_ANOMALY"].get<double>() + (i - 150) * 0.25;
    many.push_back(r);
  }
  char name[] = "/tmp/orvane-geo-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(name) << many.dump();
  setenv("ORVANE_ELEMENTS_FILE", name, 1);

  BackendOptions options;
  options.tle_refresh = refresh_from(fixture.base(), 1h);
  options.tle_refresh->check_every = 50ms;
  TestBackend backend(std::move(options));
  unsetenv("ORVANE_ELEMENTS_FILE");
  nlohmann::json sky;
  ASSERT_TRUE(eventually([&] {
    const auto r = backend.get("/api/v1/sky");
    if (r.status != 200) return false;
    sky = nlohmann::json::parse(r.body);
    return sky["tle_count"] == 313;
  }));
  ASSERT_TRUE(sky.contains("satellites_above_horizon")) << sky["satellites"].size();
  EXPECT_GT(sky["satellites_above_horizon"].get<std::size_t>(), 300u);
  ASSERT_EQ(sky["satellites"].size(), 250u);
  const auto satellites = backend.get("/api/v1/satellites");
  ASSERT_EQ(satellites.status, 200u);
  EXPECT_NE(satellites.body.find(R"("GEO 299")"), std::string::npos) << "every satellite listed";
  std::filesystem::remove(name);
}
