// The transit endpoints: the query rules and answers in the real backend (in-process, on an
// ephemeral port), and the body against the independent search of tools/transit_oracle.py
// with the clock fixed at its start.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "api/transits.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/geodesy.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/time.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;

// No element sets are loaded in this backend, so a well-formed list request answers 200 with an
// empty list and a lookup by name or number answers 404. A malformed query on "iss" still gives
// 400 rather than 404, which pins that the query is checked before the satellite is looked up.
TEST(TransitsEndpoint, QueryRulesAndAnswersBeforeTheFirstDownload) {
  testing::TestBackend backend;
  struct Case {
    const char* target;
    unsigned status;
    const char* body;  // exact, or empty to skip
  };
  // Values out of range are clamped, not refused: days=45 becomes 30 and 0.2 becomes 1, max_km=-3
  // becomes 0 and 1e9 becomes 500. Without a value they are 14 and 30. Text, nan, inf, a
  // fractional limit and a repeated parameter give 400. Bodies are compared as text, so key order
  // and the spelling "14.0" count too.
  const Case cases[] = {
      {"/api/v1/transits/iss?days=abc", 400, ""},
      {"/api/v1/transits/iss?max_km=far", 400, ""},
      {"/api/v1/transits/iss?max_km=1&max_km=2", 400, ""},
      {"/api/v1/transits?days=1&days=2", 400, ""},
      {"/api/v1/transits/iss", 404, R"j({"error":"'iss' not found"})j"},
      {"/api/v1/transits/25544?max_km=5", 404, R"j({"error":"'25544' not found"})j"},
      {"/api/v1/transits", 200,
       R"j({"days":14.0,"max_km":30.0,"observer":"Atlanta, GA","transits":[]})j"},
      {"/api/v1/transits?days=45&max_km=-3", 200,
       R"j({"days":30.0,"max_km":0.0,"observer":"Atlanta, GA","transits":[]})j"},
      {"/api/v1/transits?days=0.2&max_km=1e9", 200,
       R"j({"days":1.0,"max_km":500.0,"observer":"Atlanta, GA","transits":[]})j"},
      {"/api/v1/transits?max_km=nan", 400, ""},
      {"/api/v1/transits?limit=x", 400, ""},
      {"/api/v1/transits?limit=1.5", 400, ""},
      {"/api/v1/transits?limit=1&limit=2", 400, ""},
      {"/api/v1/transits/iss?limit=nan", 400, ""},
      {"/api/v1/transits?limit=0", 200,
       R"j({"days":14.0,"max_km":30.0,"observer":"Atlanta, GA","transits":[]})j"},
      {"/api/v1/transits?satellites=some", 400, ""},
      {"/api/v1/transits?satellites=all", 200,
       R"j({"days":14.0,"max_km":30.0,"observer":"Atlanta, GA","transits":[]})j"},
      {"/api/v1/transits?satellites=watched&limit=1e9", 200,
       R"j({"days":14.0,"max_km":30.0,"observer":"Atlanta, GA","satellites":"watched","searched":0,"transits":[]})j"},
      {"/api/v1/transits/iss?max_km=inf", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = backend.get(c.target);
    EXPECT_EQ(r.status, c.status) << r.body;
    // An empty expected body switches the comparison off, which leaves the wording of the 400
    // answers free.
    if (*c.body != '\0') {
      EXPECT_EQ(r.body, c.body);
    }
    // A refused query must still carry some explanation, whatever its text.
    if (c.status == 400) {
      EXPECT_FALSE(r.body.empty());
    }
  }
}

// The fixture ISS and the events tools/transit_oracle.py found for it.
struct OracleEvent {
  std::string body;
  // The order matters: the reader below fills this aggregate by position, with the body first and
  // the four numbers after it.
  double jd, separation_arcmin, centre_km, centre_az_deg;
};

// The ground points of an event's centre line: 5 km apart, 50 km either side of the one
// nearest the observer, which lies centre_line_km away (all at the observer's elevation).
void expect_centre_line_through_nearest_point(const Json& event, const core::Observer& home) {
  // In kilometres, so 0.005 allows 5 m of difference.
  constexpr double metres_of_rounding_km = 0.005;
  const Json& line = event["centre_line"];
  // 50 km either side in 5 km steps is 10 + 1 + 10 = 21 points, with the nearest at index 10. The
  // assertion leaves this helper before line[10] is read from a shorter array, but the calling
  // test carries on.
  ASSERT_EQ(line.size(), 21u);
  // Each point is a latitude, longitude pair in degrees. It gets the observer's elevation, because
  // a different height would lengthen the distances compared below.
  const auto place = [&](const Json& p) {
    return core::earth_fixed_of({p[0].get<double>(), p[1].get<double>(), home.elevation_m});
  };
  // This is the straight chord, not the arc along the ground. Over 5 km the two differ by well
  // under a millimetre, far inside the tolerance.
  const auto km = [](const core::EarthFixed& a, const core::EarthFixed& b) {
    return std::hypot(a.x_km - b.x_km, a.y_km - b.y_km, a.z_km - b.z_km);
  };
  for (std::size_t k = 1; k < line.size(); ++k) {
    EXPECT_NEAR(km(place(line[k - 1]), place(line[k])), core::centre_line_spacing_km,
                metres_of_rounding_km)
        << k;
  }
  const core::EarthFixed observer =
      core::earth_fixed_of({home.latitude_deg, home.longitude_deg, home.elevation_m});
  // Two rounded values meet here, the point and the reported distance, so the allowance is 0.010
  // km in total.
  EXPECT_NEAR(km(place(line[10]), observer), event["centre_line_km"].get<double>(),
              metres_of_rounding_km + 0.005);
}

TEST(TransitsEndpoint, BodyAgreesWithTheIndependentSearch) {
  std::ifstream in(ORVANE_SOURCE_DIR "/core/tests/fixtures/transit_oracle.txt");
  ASSERT_TRUE(in);
  double start = 0.0, days = 0.0, max_km = 0.0;
  std::vector<OracleEvent> want;
  std::string line;
  // A "set" line gives the start and the search limits. Every other line that is not blank or a
  // comment is one event, whose first word is the body.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "set") {
      fields >> start >> days >> max_km;
      continue;
    }
    OracleEvent e{word, 0, 0, 0, 0};
    // These four columns are read only to reach the centre line columns behind them. The duration
    // is taken as text, since a failed numeric read would stop the stream and leave the later
    // fields unset.
    double radius = 0, range = 0;
    int transit = 0;
    std::string duration;
    fields >> e.jd >> e.separation_arcmin >> radius >> range >> transit >> duration >>
        e.centre_km >> e.centre_az_deg;
    want.push_back(e);
  }
  // With no events read, the comparison loop would pass without checking anything.
  ASSERT_FALSE(want.empty());

  const auto entries = core::parse_tle_text(
      "ISS (ZARYA)\n"
      "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n");
  ASSERT_EQ(entries.size(), 1u);
  // The clock stands still at the oracle's start, so both searches cover the same span.
  const UtcClock clock = [start] { return core::fixtures::instant_of_jd(start); };
  const core::Observer home = core::default_observer();
  core::InlineRunner runner;
  const TransitQuery query{days, max_km};

  // "zarya" also checks that part of a name, in another case, finds the satellite.
  const Response one = transits_response("zarya", query, entries, home, clock, runner);
  ASSERT_EQ(one.status, http::status::ok);
  const Json body = Json::parse(std::get<std::string>(one.body));
  EXPECT_EQ(body["name"], "ISS (ZARYA)");
  EXPECT_EQ(body["norad_id"], 25544);
  EXPECT_EQ(body["days"], days);
  EXPECT_EQ(body["max_km"], max_km);
  EXPECT_EQ(body["observer"], "Atlanta, GA");
  ASSERT_EQ(body["transits"].size(), want.size());
  // Events are paired by index, so the answer must also list them in the oracle's order.
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Json& e = body["transits"][i];
    SCOPED_TRACE(e.dump());
    // The exact field count catches a field added or dropped without a change here.
    EXPECT_EQ(e.size(), 17u);
    EXPECT_EQ(e["body"], want[i].body);
    expect_centre_line_through_nearest_point(e, home);
    EXPECT_EQ(e["utc"], core::format_utc_hundredths(want[i].jd));
    EXPECT_NEAR(e["separation_arcmin"].get<double>(), want[i].separation_arcmin, 0.05);
    EXPECT_NEAR(e["centre_line_km"].get<double>(), want[i].centre_km, 0.1);
    EXPECT_NEAR(e["centre_line_azimuth_deg"].get<double>(), want[i].centre_az_deg, 0.5);
    // The fixture's events are all near misses, so none has a duration.
    EXPECT_EQ(e["transit"], false);
    EXPECT_TRUE(e["duration_s"].is_null());
    // The field is null for the sun and only for the sun.
    EXPECT_EQ(e["sunlit"].is_null(), want[i].body == "sun");
    // The start lies half a day after the elements' epoch, so an event 2 days into the search has
    // an age of 2.5 days.
    EXPECT_NEAR(e["element_age_days"].get<double>(), want[i].jd - start + 0.5, 0.01);
  }

  // The whole list names the satellite in each event.
  const Response all = all_transits_response(query, entries, home, clock, runner);
  ASSERT_EQ(all.status, http::status::ok);
  const Json list = Json::parse(std::get<std::string>(all.body));
  EXPECT_FALSE(list.contains("name"));
  ASSERT_EQ(list["transits"].size(), want.size());
  for (const Json& e : list["transits"]) {
    // The 17 fields of the single answer plus name and norad_id.
    EXPECT_EQ(e.size(), 19u);
    EXPECT_EQ(e["name"], "ISS (ZARYA)");
    EXPECT_EQ(e["norad_id"], 25544);
  }
  EXPECT_FALSE(list.contains("truncated"));
  EXPECT_FALSE(list.contains("total"));

  // Cut at the limit, both answers keep the first events and say how many there were.
  ASSERT_GE(want.size(), 2u);
  // At least two events are needed for a limit of 1 to cut anything.
  TransitQuery first = query;
  first.limit = 1;
  for (const Response& r : {transits_response("zarya", first, entries, home, clock, runner),
                            all_transits_response(first, entries, home, clock, runner)}) {
    const Json cut = Json::parse(std::get<std::string>(r.body));
    ASSERT_EQ(cut["transits"].size(), 1u);
    EXPECT_EQ(cut["transits"][0]["utc"], core::format_utc_hundredths(want[0].jd));
    EXPECT_EQ(cut["truncated"], true);
    EXPECT_EQ(cut["total"], want.size());
  }
  TransitQuery exact = query;
  // The boundary case: a limit equal to the number of events cuts nothing, so the text must match
  // the unlimited answer, with no "truncated" or "total".
  exact.limit = want.size();
  EXPECT_EQ(std::get<std::string>(all_transits_response(exact, entries, home, clock, runner).body),
            std::get<std::string>(all.body));
}

// "satellites=watched" searches the numbers asked for one by one and the group "visual".
TEST(TransitsEndpoint, WatchedAreTheNumbersAskedForAndTheVisualGroup) {
  std::vector<core::TleEntry> entries = core::parse_tle_text(
      "ISS (ZARYA)\n"
      "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n");
  ASSERT_EQ(entries.size(), 1u);
  // Copies the ISS entry under another number and group list; the orbit plays no part in the
  // selection.
  auto numbered = [&](std::uint64_t n, std::vector<std::string> groups) {
    core::TleEntry e = entries[0];
    e.elements.catalog_number = n;
    e.name = "SAT " + std::to_string(n);
    e.groups = std::move(groups);
    return e;
  };
  const std::vector<core::TleEntry> list = {numbered(1, {"starlink"}),
                                            numbered(2, {"starlink", "visual"}), numbered(3, {}),
                                            numbered(4, {"stations"}), numbered(5, {"visual"})};
  // 99 is not in the list and must simply yield no entry.
  const std::vector<std::uint64_t> watched = {4, 99};
  std::vector<std::uint64_t> got;
  for (const auto& e : watched_entries(list, watched)) got.push_back(e.elements.catalog_number);
  // 4 comes in by its number, 2 and 5 by the group; 1 and 3 match neither.
  EXPECT_EQ(got, (std::vector<std::uint64_t>{2, 4, 5}));
  // With no numbers asked for, the group alone still gives 2 and 5.
  EXPECT_TRUE(watched_entries(list, {}).size() == 2u);
}

}  // namespace
}  // namespace orvane::app
