// The world map's endpoints without a server: the ground track's query and spans, its body
// for an unknown or refused satellite, and the sub-point table's form.
#include "api/ground_track.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "api/subpoints.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

const UtcInstant now = sys_days{year{2026} / December / 16} + 21h;

TEST(GroundTrackQuery, ReadsClampsAndRounds) {
  const struct {
    const char* query;
    std::optional<double> before, after;
    double step_s;
  } cases[] = {
      {"", std::nullopt, std::nullopt, 30.0},
      {"minutes_before=10&minutes_after=20&step_s=60", 10.0, 20.0, 60.0},
      {"minutes_before=-5&minutes_after=99999", 0.0, 1440.0, 30.0},
      {"step_s=1", std::nullopt, std::nullopt, 5.0},
      {"step_s=301", std::nullopt, std::nullopt, 300.0},
      {"step_s=12.5", std::nullopt, std::nullopt, 13.0},  // whole seconds, halves up
      {"other=1&step_s=7", std::nullopt, std::nullopt, 7.0},
  };
  for (const auto& c : cases) {
    const auto q = read_ground_track_query(c.query, now);
    ASSERT_TRUE(q.has_value()) << c.query;
    EXPECT_EQ(q->minutes_before, c.before) << c.query;
    EXPECT_EQ(q->minutes_after, c.after) << c.query;
    EXPECT_EQ(q->step_s, c.step_s) << c.query;
    EXPECT_EQ(q->at, now) << c.query;
  }
}

TEST(GroundTrackQuery, RefusesWithTheReason) {
  const struct {
    const char* query;
    const char* reason_contains;
  } cases[] = {
      {"step_s=fast", "step_s"},
      {"minutes_before=nan", "minutes_before"},
      {"minutes_after=1&minutes_after=2", "duplicate field `minutes_after`"},
      {"utc=tomorrow", "utc"},
      {"utc=1999-01-01T00:00:00Z", "within 30 days"},
  };
  for (const auto& c : cases) {
    const auto q = read_ground_track_query(c.query, now);
    ASSERT_FALSE(q.has_value()) << c.query;
    EXPECT_EQ(q.error().status, http::status::bad_request) << c.query;
    EXPECT_NE(q.error().reason.find(c.reason_contains), std::string::npos)
        << c.query << ": " << q.error().reason;
  }
}

TEST(GroundTrackQuery, DefaultSpansFollowThePeriod) {
  const struct {
    double period_min, before, after;
  } cases[] = {
      {92.68, 93.0, 185.0},      // a low orbit
      {717.9, 718.0, 1436.0},    // half a day
      {1436.1, 1436.0, 1440.0},  // geosynchronous: two periods cut to a day
  };
  for (const auto& c : cases) {
    const TrackSpans s = track_spans(GroundTrackQuery{}, c.period_min);
    EXPECT_EQ(s.before_min, c.before) << c.period_min;
    EXPECT_EQ(s.after_min, c.after) << c.period_min;
  }
  GroundTrackQuery asked;
  asked.minutes_before = 0.0;
  asked.minutes_after = 7.5;
  const TrackSpans s = track_spans(asked, 92.68);
  EXPECT_EQ(s.before_min, 0.0);
  EXPECT_EQ(s.after_min, 7.5);
}

TEST(GroundTrackAnswer, UnknownAndRefusedSatellites) {
  std::vector<core::TleEntry> entries{core::fixtures::iss_entry()};
  core::TleEntry broken = core::fixtures::iss_entry("BROKEN");
  broken.elements.eccentricity = 1.5;
  entries.push_back(broken);
  GroundTrackQuery q;
  q.at = core::fixtures::instant_of_jd(2454730.5);
  EXPECT_EQ(ground_track_response("NOTHING", q, entries).status, http::status::not_found);
  EXPECT_EQ(ground_track_response(" ", q, entries).status, http::status::bad_request);
  const Response refused = ground_track_response("BROKEN", q, entries);
  EXPECT_EQ(refused.status, http::status::unprocessable_entity);
  EXPECT_NE(std::get<std::string>(refused.body).find("cannot place 'BROKEN'"), std::string::npos)
      << std::get<std::string>(refused.body);

  q.minutes_before = 1.0;
  q.minutes_after = 1.0;
  const Response ok = ground_track_response("25544", q, entries);
  ASSERT_EQ(ok.status, http::status::ok);
  const Json body = Json::parse(std::get<std::string>(ok.body));
  EXPECT_EQ(body["name"], "ISS (ZARYA)");
  ASSERT_EQ(body["points"].size(), 5u);
  EXPECT_EQ(body["points"][0]["utc"], "2008-09-20T23:59:00+00:00");
  EXPECT_EQ(body["points"][2]["utc"], body["utc"]);
  EXPECT_EQ(body["points"][2]["latitude_deg"], body["now"]["latitude_deg"]);
}

TEST(SubpointTable, RowsInListOrderAndTheSun) {
  std::vector<core::TleEntry> entries{core::fixtures::iss_entry()};
  core::TleEntry broken = core::fixtures::iss_entry("BROKEN");
  broken.elements.catalog_number = 1;
  broken.elements.eccentricity = 1.5;
  entries.push_back(broken);
  entries.push_back({"GEO", core::fixtures::geosync(), {}});
  SubpointPropagators propagators;
  core::InlineRunner runner;
  const UtcInstant at = core::fixtures::instant_of_jd(2454730.5);
  const Response r = subpoints_response(at, entries, propagators, runner);
  ASSERT_EQ(r.status, http::status::ok);
  const std::string& text = std::get<std::string>(r.body);
  const Json body = Json::parse(text);
  EXPECT_EQ(body["columns"],
            Json::parse(R"(["norad_id","latitude_deg","longitude_deg","altitude_km","sunlit"])"));
  ASSERT_EQ(body["rows"].size(), 2u);  // the refused one left out
  EXPECT_EQ(body["rows"][0][0], 25544);
  EXPECT_EQ(body["rows"][1][0], core::fixtures::geosync().catalog_number);
  for (const Json& row : body["rows"]) {
    EXPECT_LE(std::abs(row[1].get<double>()), 90.0);
    EXPECT_TRUE(row[4] == 0 || row[4] == 1);
  }
  EXPECT_NEAR(body["rows"][1][3].get<double>(), 35786.0, 100.0);
  EXPECT_TRUE(body["sun"].contains("latitude_deg"));
  EXPECT_EQ(body["utc"], "2008-09-21T00:00:00+00:00");
  // The same table from the kept propagators.
  EXPECT_EQ(std::get<std::string>(subpoints_response(at, entries, propagators, runner).body), text);
}

}  // namespace
}  // namespace orvane::app
