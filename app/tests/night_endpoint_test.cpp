// The night almanac endpoint: reading the instant, the shape of the answer, the polar cases
// as a page reads them, and the route through the real backend.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/night.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

const UtcInstant noon_17th = sys_days{year{2026} / December / 17} + 12h;

Response ask(const core::Observer& observer, std::string query, UtcInstant now = noon_17th) {
  ComputePool pool(1);
  const UtcClock clock = [now] { return now; };
  Request request;
  request.query = std::move(query);
  net::io_context io;
  auto f = net::co_spawn(io, answer_night(request, observer, clock, pool), net::use_future);
  io.run();
  return f.get();
}

Json body_of(const Response& r) { return Json::parse(std::get<std::string>(r.body)); }

const core::Observer tromso{"Tromsø", 69.6492, 18.9553, 10.0};

TEST(NightEndpoint, EveryMemberInByteOrderAndTheInstantItWasAskedFor) {
  const Response r = ask(core::default_observer(), "utc=2026-12-17T01:00:00Z");
  ASSERT_EQ(r.status, http::status::ok);
  const std::string text = std::get<std::string>(r.body);
  const Json b = Json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : b.items()) keys.push_back(key);
  // nlohmann sorts its keys: the raw text is checked for the order below.
  const std::vector<std::string> expected_keys = {"astronomical_dawn_utc",
                                                  "astronomical_dusk_utc",
                                                  "civil_dawn_utc",
                                                  "civil_dusk_utc",
                                                  "darkest",
                                                  "kind",
                                                  "latitude_deg",
                                                  "longitude_deg",
                                                  "moon_illuminated_fraction",
                                                  "moon_phase",
                                                  "moonrise_utc",
                                                  "moonset_utc",
                                                  "nautical_dawn_utc",
                                                  "nautical_dusk_utc",
                                                  "observer",
                                                  "planets",
                                                  "sun_lowest_altitude_deg",
                                                  "sun_lowest_utc",
                                                  "sunrise_utc",
                                                  "sunset_utc",
                                                  "utc"};
  EXPECT_EQ(keys, expected_keys);
  std::size_t at = 0;
  for (const std::string& key : expected_keys) {
    const std::size_t found = text.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key << " out of order";
    at = found;
  }
  EXPECT_EQ(b["utc"], "2026-12-17T01:00:00+00:00");
  EXPECT_EQ(b["observer"], "Atlanta, GA");
  EXPECT_EQ(b["kind"], "normal");
  EXPECT_EQ(b["darkest"], "night");
  // The values of the oracle table in core/tests/night_test.cpp, as the endpoint writes them.
  EXPECT_EQ(b["sunset_utc"], "2026-12-16T22:30:52Z");
  EXPECT_EQ(b["astronomical_dusk_utc"], "2026-12-17T00:00:08Z");
  EXPECT_EQ(b["sunrise_utc"], "2026-12-17T12:36:14Z");
  EXPECT_EQ(b["moonrise_utc"], "2026-12-17T17:43:53Z");
  EXPECT_EQ(b["moon_phase"], "first quarter");
  EXPECT_NEAR(b["moon_illuminated_fraction"].get<double>(), 0.481, 0.0015);
  ASSERT_EQ(b["planets"].size(), 5u);
  const char* bodies[] = {"Mercury", "Venus", "Mars", "Jupiter", "Saturn"};
  for (std::size_t i = 0; i < 5; ++i) {
    const Json& p = b["planets"][i];
    EXPECT_EQ(p["body"], bodies[i]);
    EXPECT_EQ(p.size(), 4u);
    EXPECT_TRUE(p["up_at_dusk"].is_boolean());
  }
  EXPECT_EQ(b["planets"][4]["up_at_dusk"], true);
  EXPECT_EQ(b["planets"][4]["set_utc"], "2026-12-17T06:32:10Z");
}

// What a page needs to say "The sky does not get dark enough tonight at 69.6° N", or that the
// Sun does not rise: the kind, how dark it gets, nulls for what does not happen, and where.
TEST(NightEndpoint, PolarNightsAndTheMidnightSunSaySo) {
  struct Case {
    const char* utc;
    const char* kind;
    const char* darkest;
    bool sunset, civil_dusk, astronomical_dusk, astronomical_dawn, sunrise;
  };
  const Case cases[] = {
      {"2026-12-17T12:00:00Z", "polar_night", "night", false, true, true, true, false},
      {"2026-12-20T12:00:00Z", "polar_night", "night", false, true, true, true, false},
  };
  for (const Case& c : cases) {
    const Response r = ask(tromso, std::string("utc=") + c.utc, noon_17th);
    ASSERT_EQ(r.status, http::status::ok) << c.utc;
    const Json b = body_of(r);
    EXPECT_EQ(b["kind"], c.kind) << c.utc;
    EXPECT_EQ(b["darkest"], c.darkest) << c.utc;
    EXPECT_EQ(!b["sunset_utc"].is_null(), c.sunset) << c.utc;
    EXPECT_EQ(!b["civil_dusk_utc"].is_null(), c.civil_dusk) << c.utc;
    EXPECT_EQ(!b["astronomical_dusk_utc"].is_null(), c.astronomical_dusk) << c.utc;
    EXPECT_EQ(!b["astronomical_dawn_utc"].is_null(), c.astronomical_dawn) << c.utc;
    EXPECT_EQ(!b["sunrise_utc"].is_null(), c.sunrise) << c.utc;
    EXPECT_EQ(b["latitude_deg"], 69.6492);
  }

  // Midsummer, asked within the month that "utc" allows.
  const UtcInstant june = sys_days{year{2026} / June / 21} + 12h;
  const Json day = body_of(ask(tromso, "", june));
  EXPECT_EQ(day["kind"], "midnight_sun");
  EXPECT_EQ(day["darkest"], "day");
  EXPECT_GT(day["sun_lowest_altitude_deg"].get<double>(), 0.0);
  for (const char* key :
       {"sunset_utc", "civil_dusk_utc", "nautical_dusk_utc", "astronomical_dusk_utc",
        "astronomical_dawn_utc", "nautical_dawn_utc", "civil_dawn_utc", "sunrise_utc"})
    EXPECT_TRUE(day[key].is_null()) << key;

  // A white night further south: the Sun sets and rises, the sky never gets fully dark.
  const core::Observer helsinki{"Helsinki", 60.1699, 24.9384, 20.0};
  const Json white = body_of(ask(helsinki, "", june));
  EXPECT_EQ(white["kind"], "normal");
  EXPECT_EQ(white["darkest"], "nautical_twilight");
  EXPECT_FALSE(white["civil_dusk_utc"].is_null());
  EXPECT_TRUE(white["nautical_dusk_utc"].is_null());
  EXPECT_TRUE(white["astronomical_dawn_utc"].is_null());
}

TEST(NightEndpoint, TheInstantFollowsTheRulesOfTheSkyAtAQueryButMayBeLeftOut) {
  const Json now = body_of(ask(core::default_observer(), ""));
  EXPECT_EQ(now["utc"], "2026-12-17T12:00:00+00:00");
  EXPECT_EQ(now["sunset_utc"], "2026-12-16T22:30:52Z");  // 07:00 in Atlanta, before sunrise

  const struct {
    const char* query;
    const char* reason;
  } refused[] = {
      {"utc=yesterday", "`utc` must be an RFC 3339 UTC date-time"},
      {"utc=2026-12-17T01:00:00%2B01:00", "`utc` must be an RFC 3339 UTC date-time"},
      {"utc=2027-03-01T00:00:00Z", "within 30 days"},
      {"utc=2026-12-17T00:00:00Z&utc=2026-12-17T01:00:00Z", "duplicate field `utc`"},
  };
  for (const auto& c : refused) {
    const Response r = ask(core::default_observer(), c.query);
    EXPECT_EQ(r.status, http::status::bad_request) << c.query;
    EXPECT_NE(std::get<std::string>(r.body).find(c.reason), std::string::npos)
        << c.query << ": " << std::get<std::string>(r.body);
  }
}

TEST(NightEndpoint, ServedByTheBackendForItsObserver) {
  BackendOptions options;
  options.start_sky_publisher = false;
  testing::TestBackend backend(std::move(options));
  const auto r = backend.get("/api/v1/night");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header(http::field::content_type), "application/json");
  const Json b = Json::parse(r.body);
  EXPECT_EQ(b["latitude_deg"], core::default_observer().latitude_deg);
  EXPECT_EQ(backend.get("/api/v1/night?utc=2000-01-01T00:00:00Z").status, 400u);
}

}  // namespace
}  // namespace orvane::app
