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

// The letters T and Z may be lowercase, and a zero offset may be written with either sign.
// Fractions can have more digits than the clock holds: of .123456789999 the first nine are kept
// and the rest cut, not rounded. 29 February is accepted for 2028, a leap year.
TEST(ReadUtcInstant, AcceptsUtcForms) {
  const struct {
    const char* text;
    UtcInstant want;
  } cases[] = {
      {"2026-12-16T21:04:12Z", midnight + 21h + 4min + 12s},
      {"2026-12-16t21:04:12z", midnight + 21h + 4min + 12s},
      {"2026-12-16T21:04:12+00:00", midnight + 21h + 4min + 12s},
      {"2026-12-16T21:04:12 00:00", midnight + 21h + 4min + 12s},  // '+' form-decoded
      {"2026-12-16T21:04:12-00:00", midnight + 21h + 4min + 12s},
      {"2026-12-16T00:00:00.5Z", midnight + 500ms},
      {"2026-12-16T00:00:00.123456789999Z", midnight + 123456789ns},  // beyond ns: dropped
      {"2028-02-29T23:59:59Z", sys_days{year{2028} / February / 29} + 23h + 59min + 59s},
  };
  for (const auto& c : cases) {
    const auto got = core::read_utc_instant(c.text);
    // The streamed error() is evaluated only when the assertion fails, which is the only case in
    // which the result holds an error.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Most rows break one thing in an otherwise valid instant, so the reason shows which rule refused
// it. Second 60 has its own reason, apart from the "no such time" given for hour 24 or minute 60.
// A missing offset is refused too, rather than taken as UTC.
TEST(ReadUtcInstant, RefusesWithAReason) {
  const struct {
    const char* text;
    const char* reason_contains;
  } cases[] = {
      {"", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-12-16", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-12-16 21:04:12Z", "YYYY-MM-DDTHH:MM:SSZ"},
      {" 2026-12-16T21:04:12Z", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-1-16T21:04:12Z", "YYYY-MM-DDTHH:MM:SSZ"},
      {"2026-12-16T21:04:12", "offset is missing"},
      {"2026-12-16T21:04:12+02:00", "only UTC"},
      {"2026-12-16T21:04:12-05:00", "only UTC"},
      {"2026-12-16T21:04:12Zjunk", "unexpected text"},
      {"2026-12-16T21:04:12.Z", "digits after"},
      {"2026-02-29T00:00:00Z", "no such date"},
      {"2026-13-01T00:00:00Z", "no such date"},
      {"2026-12-00T00:00:00Z", "no such date"},
      {"2026-12-16T24:00:00Z", "no such time"},
      {"2026-12-16T23:60:00Z", "no such time"},
      {"2026-12-31T23:59:60Z", "leap seconds"},
  };
  for (const auto& c : cases) {
    const auto got = core::read_utc_instant(c.text);
    ASSERT_FALSE(got.has_value()) << c.text;
    // Looks for a fragment only, so the rest of the message can be reworded without touching the
    // table.
    EXPECT_NE(got.error().find(c.reason_contains), std::string::npos)
        << c.text << ": " << got.error();
  }
}

// The month is a fixed 30 days on either side of now, both ends included. From noon on 16 December
// that reaches noon on 15 January and goes back to noon on 16 November.
TEST(ReadUtcQuery, OneUtcWithinAMonthOfNow) {
  const UtcInstant now = midnight + 12h;
  // The unrelated key x is passed over, not refused.
  const auto ok =
      read_utc_query("x=1&utc=2027-01-15T12:00:00Z", now, UtcParam::required);  // exactly +30 days
  ASSERT_TRUE(ok.has_value());
  // Ties the limit constant to the literal date above: changing one without the other fails here.
  EXPECT_EQ(*ok, now + utc_query_max_offset);
  EXPECT_TRUE(
      read_utc_query("utc=2026-11-16T12:00:00Z", now, UtcParam::required).has_value());  // -30 days

  // Covers one millisecond past the upper end and one second before the lower end. With
  // UtcParam::required an absent field is an error, and a repeated field is refused even when both
  // values are the same.
  const struct {
    const char* query;
    const char* reason_contains;
  } refused[] = {
      {"", "missing field `utc`"},
      {"utc=2026-12-16T00:00:00Z&utc=2026-12-16T00:00:00Z", "duplicate field `utc`"},
      {"utc=%zz", "invalid"},
      {"utc=tomorrow", "RFC 3339"},
      {"utc=2027-01-15T12:00:00.001Z", "within 30 days of now (2026-12-16T12:00:00Z)"},
      {"utc=2026-11-16T11:59:59Z", "2026-11-16T11:59:59Z does not"},
  };
  for (const auto& c : refused) {
    const auto got = read_utc_query(c.query, now, UtcParam::required);
    ASSERT_FALSE(got.has_value()) << c.query;
    EXPECT_EQ(got.error().status, http::status::bad_request) << c.query;
    EXPECT_NE(got.error().reason.find(c.reason_contains), std::string::npos)
        << c.query << ": " << got.error().reason;
  }
}

using EntryList = testing::CountingEntryList;

// The query must be judged before the list's lock is taken, so refused requests don't hold up
// whoever updates the list.
TEST(AnswerSkyAt, ReadsTheListUnderItsLockOnlyForAnAnswerableQuery) {
  EntryList list;
  ComputePool pool(1);
  const UtcClock clock = [] { return midnight; };
  // The handler keeps references until it is done: the observer must outlive the request.
  const core::Observer observer = core::default_observer();
  // Each call runs the coroutine to its end on its own io_context. The run has to come before
  // get(), because this thread is the one driving the coroutine and waiting first would block for
  // good. The request is a local, which works because the coroutine has finished by the time the
  // lambda returns.
  const auto answer = [&](std::string query) {
    Request request;
    request.query = std::move(query);
    net::io_context io;
    auto f =
        net::co_spawn(io, answer_sky_at(request, list, observer, {}, clock, pool), net::use_future);
    io.run();
    return f.get();
  };
  EXPECT_EQ(answer("utc=2020-01-01T00:00:00Z").status, http::status::bad_request);
  // The counter adds up over calls, so the refused query has to be checked before the good one is
  // sent.
  EXPECT_EQ(list.lock.reads.load(), 0);
  const Response r = answer("utc=2026-12-16T21:04:12Z");
  EXPECT_EQ(r.status, http::status::ok);
  // Exactly one read means the answer is built from a single look at the list.
  EXPECT_EQ(list.lock.reads.load(), 1);
  const auto body = nlohmann::json::parse(std::get<std::string>(r.body));
  EXPECT_EQ(body["timestamp_utc"], "2026-12-16T21:04:12+00:00");
  // An empty list is no error: the sky is still answered, with a count of zero.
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
