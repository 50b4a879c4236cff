#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <chrono>
#include <functional>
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

  ASSERT_TRUE(eventually([&] { return size_now(*list) == 11u; }));
  EXPECT_GE(count_lines(" INFO orvane_app_lib: TLEs refreshed", "count=11"), 1u);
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

  fixture.set_mode("empty");
  ASSERT_TRUE(eventually([&] { return size_now(*list) == 0u; }));
  EXPECT_GE(count_lines("TLEs refreshed", "count=0"), 1u);
}

TEST(TleRefresh, FirstAttemptAtOnceAndNoEarlyRetry) {
  LogCapture::instance().clear();
  orvane::test::FixtureElementService fixture({"--mode", "status500"});
  auto list = std::make_shared<TleList>();
  Runtime runtime(2);
  asio::co_spawn(runtime.executor(), run_tle_refresh(list, refresh_from(fixture.base(), 1h)),
                 asio::detached);

  ASSERT_TRUE(
      eventually([&] { return count_lines("TLE fetch failed", "HTTP status 500") == 1; }, 5s));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(fixture.requests(), 1);
  EXPECT_EQ(count_lines("TLE fetch failed", ""), 1u);
  EXPECT_EQ(size_now(*list), 0u);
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
  EXPECT_EQ(count_lines("TLEs refreshed", "count=11"), 1u) << "logged before the list is replaced";
  EXPECT_TRUE(list->entries.empty());
  reader.reset();
  EXPECT_TRUE(eventually([&] { return size_now(*list) == 11u; }));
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
      return backend.request(http::verb::post, "/api/v1/tle/refresh").body == "{\"tle_count\":11}";
    }));
    const int downloads = fixture.requests();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(backend.request(http::verb::post, "/api/v1/tle/refresh").status, 200u);
    EXPECT_EQ(fixture.requests(), downloads);
    EXPECT_EQ(backend.get("/api/v1/tle/refresh").status, 405u);
  }
}
