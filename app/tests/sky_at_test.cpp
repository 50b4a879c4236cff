// The sky at a chosen instant: reading the instant, refusing what cannot be answered, and the
// document it answers — the live sky's own for that instant — through the real backend.
#include "api/sky_at.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "counting_entry_list.hpp"
#include "fixture_element_service.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;

// Shared base for the expected instants. Adding nanoseconds to it in the table relies on
// UtcInstant being at least that fine.
const UtcInstant midnight = sys_days{year{2026} / December / 16};

using EntryList = testing::CountingEntryList;

TEST(AnswerSkyAt, ReadsTheListUnderItsLockOnlyForAnAnswerableQuery) {
  EntryList list;
  ComputePool pool(1);
  const UtcClock clock = [] { return midnight; };
  // The handler keeps references until it is done: the observer must outlive the request.
  const core::Observer observer = core::default_observer();
  const auto answer = [&](std::string query) {
    Request request;
    request.query = std::move(query);
    net::io_context io;
    SearchInputs in{.observer = std::make_shared<const core::Observer>(observer),
                    .clock = &clock,
                    .pool = &pool};
    auto f =
        net::co_spawn(io, answer_search<SkyAtRoute>(request, list, std::move(in)), net::use_future);
    io.run();
    return f.get();
  };
  EXPECT_EQ(answer("utc=2020-01-01T00:00:00Z").status, http::status::bad_request);
  EXPECT_EQ(list.lock.reads.load(), 0);
  const Response r = answer("utc=2026-12-16T21:04:12Z");
  EXPECT_EQ(r.status, http::status::ok);
  EXPECT_EQ(list.lock.reads.load(), 1);
  const auto body = nlohmann::json::parse(std::get<std::string>(r.body));
  EXPECT_EQ(body["timestamp_utc"], "2026-12-16T21:04:12+00:00");
  EXPECT_EQ(body["tle_count"], 0);
}

// The live publisher's clock stopped at a whole second near now: the sky at that instant must
// be the live document byte for byte, satellites included, and asking for another instant must
// leave the live one alone.
TEST(SkyAtEndpoint, TheLiveDocumentForItsInstantAndTheLiveCellUntouched) {
  // Declared before the backend that fetches from it, so it is destroyed after the backend.
  test::FixtureElementService service;
  // Cut to whole seconds because the instant goes into the URL as text without a fraction;
  // otherwise the request would name a slightly different instant. It stays near the real time, so
  // the element sets served by the fixture meet a current clock.
  const UtcInstant live_instant = floor<seconds>(core::utc_now());
  BackendOptions options;
  // With the clock stopped, later publications describe the same instant, so the live document can
  // still be compared after the other requests.
  options.sky.clock = [live_instant] { return live_instant; };
  options.sky.period = 200ms;
  options.stars = std::vector<core::Star>{{11767, "Polaris", 37.95, 89.26, 1.97},
                                          {32349, "Sirius", 101.29, -16.72, -1.46},
                                          {70890, std::nullopt, 217.43, -62.68, 11.05},
                                          {91262, "Vega", 279.23, 38.78, 0.03}};
  options.tle_refresh = RefreshOptions{FetchOptions{.base = service.base()}};
  testing::TestBackend backend(std::move(options));

  std::string live;
  // The first snapshots can appear before the element sets have been fetched, so a 200 alone isn't
  // enough. The loop tries up to 100 times with 100 ms between tries, about ten seconds.
  for (int i = 0; i < 100; ++i) {
    const auto r = backend.get("/api/v1/sky");
    if (r.status == 200 && nlohmann::json::parse(r.body)["tle_count"].get<int>() > 0) {
      live = r.body;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(live.empty()) << "no snapshot with the fixture's element sets";

  const auto at = backend.get("/api/v1/sky/at?utc=" + core::format_utc_z(live_instant));
  EXPECT_EQ(at.status, 200u);
  EXPECT_EQ(at.header(http::field::content_type), "application/json");
  // Compares the bytes, not parsed JSON, so key order and number formatting must match as well.
  EXPECT_EQ(at.body, live);

  const auto later = backend.get("/api/v1/sky/at?utc=" + core::format_utc_z(live_instant + 2h));
  ASSERT_EQ(later.status, 200u);
  const auto doc = nlohmann::json::parse(later.body);
  std::string stamp = core::format_utc_z(live_instant + 2h);
  // The document writes the offset as +00:00 where the URL form ends in Z, so the last character
  // is swapped.
  stamp.replace(stamp.size() - 1, 1, "+00:00");
  EXPECT_EQ(doc["timestamp_utc"], stamp);
  // In two hours the sky turns by about 30 degrees, so equal positions would mean the requested
  // instant was ignored.
  EXPECT_NE(doc["celestials"], nlohmann::json::parse(live)["celestials"]);
  EXPECT_EQ(backend.get("/api/v1/sky").body, live);

  // The four refusals are a missing utc, an offset other than UTC (%2B is an encoded plus), text
  // that isn't an instant, and a date far outside the window.
  for (const std::string query :
       {"", "?utc=2026-12-16T21:04:12%2B01:00", "?utc=soon", "?utc=2000-01-01T00:00:00Z"}) {
    const auto bad = backend.get("/api/v1/sky/at" + query);
    EXPECT_EQ(bad.status, 400u) << query;
    // rfind with position 0 tests for a prefix, so a charset after the media type is allowed.
    EXPECT_EQ(bad.header(http::field::content_type).rfind("text/plain", 0), 0u) << query;
    EXPECT_FALSE(bad.body.empty()) << query;
  }
}

}  // namespace
}  // namespace orvane::app
