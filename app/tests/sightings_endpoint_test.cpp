// The sightings and satellites endpoints in the real backend (routes, state, handlers, server),
// in-process on an ephemeral port, with its element list downloaded from the local fixture
// element service (tools/fixture_element_service.py).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "fixture_element_service.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Sends GET requests to a running backend and checks status, content type and JSON body. One test
// uses a backend with default options, which must answer with an empty list and a 404. The others
// share one fixture service and one backend, created once for the suite, and start after the setup
// has waited for the first download. They only read, so they do not depend on each other's order.
TEST(SatellitesEndpoint, EmptyBeforeTheFirstDownload) {
  testing::TestBackend backend;
  const auto r = backend.get("/api/v1/satellites");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header(http::field::content_type), "application/json");
  EXPECT_EQ(r.body, "[]");
  // With no elements loaded, a catalogue number gets the ordinary not-found answer, not an empty
  // sightings list.
  const auto s = backend.get("/api/v1/sightings/25544");
  EXPECT_EQ(s.status, 404u);
  EXPECT_EQ(s.body, R"j({"error":"'25544' not found"})j");
}

class SightingsEndpoint : public ::testing::Test {
 protected:
  // The service has to exist before the backend, because its base address goes into the refresh
  // options.
  static void SetUpTestSuite() {
    service_ = new test::FixtureElementService();
    BackendOptions options;
    options.tle_refresh = RefreshOptions{FetchOptions{.base = service_->base()}};
    // Only 25544 gets a magnitude, which is why the list test expects null for every other entry.
    options.magnitudes = StandardMagnitudes({{25544, -1.8}});
    backend_ = new testing::TestBackend(std::move(options));
    // The list arrives with the first download.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Ends as soon as the body is something other than an empty array. Running out of the 20
    // seconds raises no failure here; the list would still be empty and the size check in the list
    // test would report it.
    while (std::chrono::steady_clock::now() < deadline &&
           backend_->get("/api/v1/satellites").body == "[]")
      std::this_thread::sleep_for(50ms);
  }
  static void TearDownTestSuite() {
    // The backend goes first, as it was configured to download from the service.
    delete backend_;
    delete service_;
  }
  // A wrong status is recorded without stopping the test, and text that is not JSON gives a
  // discarded value instead of an exception, so callers that index the result may need to check
  // its type first.
  static Json get_json(const std::string& target, unsigned status = 200) {
    const auto r = backend_->get(target);
    EXPECT_EQ(r.status, status) << target << ": " << r.body;
    EXPECT_EQ(r.header(http::field::content_type), "application/json") << target;
    return Json::parse(r.body, nullptr, false);
  }

  // Static because GoogleTest builds a new fixture object for each test, while the suite's setup
  // runs once.
  static test::FixtureElementService* service_;
  static testing::TestBackend* backend_;
};
test::FixtureElementService* SightingsEndpoint::service_ = nullptr;
testing::TestBackend* SightingsEndpoint::backend_ = nullptr;

TEST_F(SightingsEndpoint, SatellitesListEveryEntryByName) {
  const Json list = get_json("/api/v1/satellites");
  ASSERT_GE(list.size(), 10u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& s = list[i];
    EXPECT_EQ(s.size(), 6u);
    EXPECT_EQ(s["groups"], Json::array({"visual"})) << s["name"];
    if (i > 0) {
      EXPECT_LE(list[i - 1]["name"], s["name"]);
    }
    // Fresh element sets: their epoch is the download.
    EXPECT_NEAR(s["element_age_days"].get<double>(), 0.0, 0.02) << s["name"];
    // Twenty characters is the length of a time written as YYYY-MM-DDTHH:MM:SSZ; only the length
    // is checked.
    EXPECT_EQ(s["epoch_utc"].get<std::string>().size(), 20u);
    EXPECT_EQ(s["standard_magnitude"].is_null(), s["norad_id"] != 25544) << s["name"];
  }
}

// Objects numbered above 99999 come only as OMM; they are listed, drawn on the map and
// predicted like the others, and found by their number.
TEST_F(SightingsEndpoint, NumbersAboveFiveDigits) {
  const Json list = get_json("/api/v1/satellites");
  std::map<std::uint64_t, std::string> by_number;
  // Looking up an absent number in this map yields an empty string, so a missing object shows up
  // below as a name mismatch.
  for (const Json& s : list) by_number[s["norad_id"].get<std::uint64_t>()] = s["name"];
  EXPECT_EQ(by_number[100001], "FIXTURE NEW 1");
  EXPECT_EQ(by_number[123456789], "FIXTURE NEW 2");

  // Placed over Atlanta two minutes after the download: on the map now.
  Json sky;
  // The sky answer can lag behind the list, so this polls up to 200 times, 50 ms apart (about 10 s
  // plus request time), until its element count equals the list's size. The last answer stays in
  // sky for the search that follows.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i) {
      sky = get_json("/api/v1/sky");
      if (sky.is_object() && sky["tle_count"] == list.size()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }());
  bool on_map = false;
  for (const Json& s : sky["satellites"]) on_map = on_map || s["name"] == "FIXTURE NEW 1";
  EXPECT_TRUE(on_map) << sky["satellites"].dump();

  struct Case {
    std::string target;
    std::string name;  // empty: not found
  };
  const Case cases[] = {
      {"/api/v1/passes/100001?days=1", "FIXTURE NEW 1"},
      {"/api/v1/passes/123456789?days=1", "FIXTURE NEW 2"},
      {"/api/v1/sightings/123456789?days=1", "FIXTURE NEW 2"},
      {"/api/v1/passes/25544?days=1", "ISS (ZARYA)"},
      {"/api/v1/passes/999999999?days=1", ""},
  };
  for (const Case& c : cases) {
    const Json body = get_json(c.target, c.name.empty() ? 404 : 200);
    if (c.name.empty())
      EXPECT_TRUE(body.contains("error")) << c.target;
    else  // the pass answer names its satellite "satellite", the sightings answer "name"
      EXPECT_EQ(body[c.target.find("/passes/") != std::string::npos ? "satellite" : "name"], c.name)
          << c.target;
  }
  const Json passes = get_json("/api/v1/passes/100001?days=1");
  EXPECT_FALSE(passes["passes"].empty()) << "overhead within minutes of the download";
}

TEST_F(SightingsEndpoint, IssSightingsWithSpansAndTracks) {
  // The fixture's ISS is above Atlanta from the download on, overhead three minutes later.
  const Json body = get_json("/api/v1/sightings/ISS?days=1&min_alt=0");
  EXPECT_EQ(body["name"], "ISS (ZARYA)");
  EXPECT_EQ(body["norad_id"], 25544);
  EXPECT_EQ(body["observer"], "Atlanta, GA");
  EXPECT_EQ(body["standard_magnitude"], -1.8);
  EXPECT_EQ(body["days"], 1.0);
  EXPECT_EQ(body["min_alt_deg"], 0.0);
  EXPECT_EQ(body["sun_alt_deg"], -6.0);
  ASSERT_FALSE(body["sightings"].empty());
  for (const Json& s : body["sightings"]) {
    EXPECT_EQ(s.size(), 15u);
    const Json& track = s["track"];
    ASSERT_GE(track.size(), 2u);
    EXPECT_EQ(track[0][0], 0.0);
    EXPECT_NEAR(track.back()[0].get<double>(), s["duration_s"].get<double>(), 0.5);
    // The last sample is left out because it falls at the end of the pass, not on the 10-second
    // grid. A 65-second pass has samples at 0, 10, ..., 60 and 65, and this loop checks 10 to 60.
    for (std::size_t k = 1; k + 1 < track.size(); ++k) EXPECT_EQ(track[k][0], 10.0 * k);
    // Checks both directions: a visible sighting must have a start time, and one that is not
    // visible must have null.
    EXPECT_EQ(s["visible_start_utc"].is_null(), !s["visible"].get<bool>());
    EXPECT_EQ(s["brightest_magnitude"].is_null(), !s["visible"].get<bool>());
  }
  // The same satellite by catalogue number, and the request's settings as they were applied.
  const Json by_number = get_json("/api/v1/sightings/25544?days=45&min_alt=-5&sun_alt=-40");
  EXPECT_EQ(by_number["name"], "ISS (ZARYA)");
  EXPECT_EQ(by_number["days"], 30.0);
  EXPECT_EQ(by_number["min_alt_deg"], 0.0);
  EXPECT_EQ(by_number["sun_alt_deg"], -18.0);
}

TEST_F(SightingsEndpoint, VisibleOnlyKeepsTheVisible) {
  const Json all = get_json("/api/v1/sightings/ISS?days=14");
  const Json only = get_json("/api/v1/sightings/ISS?days=14&visible_only=1");
  std::size_t visible = 0;
  for (const Json& s : all["sightings"]) visible += s["visible"].get<bool>();
  // The filter must drop exactly the sightings marked not visible, so its count equals the number
  // of visible ones in the unfiltered answer.
  EXPECT_EQ(only["sightings"].size(), visible);
  for (const Json& s : only["sightings"]) {
    EXPECT_TRUE(s["visible"].get<bool>());
    // These are JSON strings compared as text, which matches time order as long as they share a
    // fixed-width format with the largest unit first. Together the three checks place the visible
    // span inside rise and set.
    EXPECT_LE(s["visible_start_utc"], s["visible_end_utc"]);
    EXPECT_LE(s["rise_utc"], s["visible_start_utc"]);
    EXPECT_LE(s["visible_end_utc"], s["set_utc"]);
    EXPECT_GE(s["visible_peak_alt_deg"].get<double>(), 10.0);
  }
}

TEST_F(SightingsEndpoint, RefusalsAndUnknownNames) {
  // The %22 must be decoded to a quote for the lookup, then escaped again inside the JSON error
  // text.
  const Json missing = get_json("/api/v1/sightings/Hub%22ble", 404);
  EXPECT_EQ(missing, Json::parse(R"j({"error":"'Hub\"ble' not found"})j"));
  // Unlike numbers that are merely out of range, these get a 400: words where a number or flag
  // belongs, a repeated parameter, a broken percent escape, and nan or inf, which parse as
  // floating-point values but cannot serve as settings.
  for (const char* query :
       {"sun_alt=dark", "sun_alt=1&sun_alt=2", "visible_only=1&visible_only=0", "days=abc",
        "min_alt=%zz", "sun_alt=nan", "days=nan", "min_alt=inf", "visible_only=maybe"}) {
    const auto r = backend_->get(std::string("/api/v1/sightings/iss?") + query);
    EXPECT_EQ(r.status, 400u) << query;
    EXPECT_FALSE(r.body.empty()) << query;
  }
}

}  // namespace
}  // namespace orvane::app
