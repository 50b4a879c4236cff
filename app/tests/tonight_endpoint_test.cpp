// The satellite catalogue's sizes (asked politely, failures shown and harmless) and the list
// of the night's visible passes in the real backend, in-process on an ephemeral port, with
// its element sets and catalogue from the local fixture element service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "api/tonight.hpp"
#include "atlanta_evening.hpp"
#include "concurrency/runtime.hpp"
#include "elements/satcat.hpp"
#include "fixture_element_service.hpp"
#include "orvane/core/bodies.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/time.hpp"
#include "settings/xdg.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using namespace std::chrono_literals;

TEST(SatcatRecords, SizesByNumber) {
  struct Case {
    const char* what;
    const char* text;
    bool accepted;
    RcsByNumber want;
  };
  const Case cases[] = {
      {"sizes and nulls",
       R"([{"NORAD_CAT_ID": 25544, "RCS": 399.05}, {"NORAD_CAT_ID": 5, "RCS": null}])",
       true,
       {{25544, 399.05}, {5, std::nullopt}}},
      {"numbers as text", R"([{"NORAD_CAT_ID": "900", "RCS": "1.5"}])", true, {{900, 1.5}}},
      {"no size, a size that is none, a word",
       R"([{"NORAD_CAT_ID": 1}, {"NORAD_CAT_ID": 2,
        "RCS": 0}, {"NORAD_CAT_ID": 3, "RCS": "big"}])",
       true,
       {{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}}},
      {"records without a number are skipped",
       R"([{"RCS": 3}, {"NORAD_CAT_ID": -4, "RCS": 3}, {"NORAD_CAT_ID": 7, "RCS": 3}])",
       true,
       {{7, 3.0}}},
      // Sizes no tracked object has (they gave magnitudes -743 and +818): unknown.
      {"sizes out of range",
       R"([{"NORAD_CAT_ID": 1, "RCS": 1e300}, {"NORAD_CAT_ID": 2, "RCS": 5e-324},
        {"NORAD_CAT_ID": 3, "RCS": "1e4"}, {"NORAD_CAT_ID": 4, "RCS": 0.0001},
        {"NORAD_CAT_ID": 5, "RCS": 9999}, {"NORAD_CAT_ID": 6, "RCS": 0.00011}])",
       true,
       {{1, std::nullopt},
        {2, std::nullopt},
        {3, std::nullopt},
        {4, std::nullopt},
        {5, 9999.0},
        {6, 0.00011}}},
      // A record that does not read costs itself only (one such made the whole answer "not JSON").
      {"a record that does not read",
       R"([{"NORAD_CAT_ID": 1, "RCS": 1e999}, {"NORAD_CAT_ID": 2, "RCS": 2.5, "X": "a, ]\" }"},
        {"NORAD_CAT_ID": 3, "RCS": [1, {"a": 2}]}, {"NORAD_CAT_ID": 4 "RCS": 1}, ])",
       true,
       {{2, 2.5}, {3, std::nullopt}}},
      {"a broken array", R"([{"NORAD_CAT_ID": 1, "RCS": 1e999}, {"NORAD_CAT_ID": 2)", false, {}},
      {"text after the array", R"([{"NORAD_CAT_ID": 1, "RCS": 1e999}] x)", false, {}},
      {"empty", "[]", true, {}},
      {"not JSON", "<html>login</html>", false, {}},
      {"an object", R"({"NORAD_CAT_ID": 1})", false, {}},
      {"a record that is not an object", "[1, 2]", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = parse_satcat_records(c.text);
    ASSERT_EQ(read.has_value(), c.accepted);
    if (read) {
      EXPECT_EQ(*read, c.want);
    }
    if (!read) {
      EXPECT_FALSE(read.error().empty());
    }
  }
}

TEST(SatcatRecords, KeptTableReadsBack) {
  SatcatTable t;
  t.rcs_m2 = {{25544, 399.05}, {90005, std::nullopt}};
  t.answered["visual"] = SatcatClock::time_point(std::chrono::seconds(1'700'000'000));
  const auto back = parse_satcat_table(satcat_table_json(t));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->rcs_m2, t.rcs_m2);
  EXPECT_EQ(back->answered, t.answered);
  // The time it was answered counts as the time it was asked: no request for a week.
  EXPECT_EQ(back->asked, t.answered);
  EXPECT_FALSE(parse_satcat_table("[]"));
  EXPECT_FALSE(parse_satcat_table(R"({"answered": {"visual": "soon"}, "rcs": {}})"));
  EXPECT_FALSE(parse_satcat_table(R"({"answered": {}, "rcs": {"ISS": 1}})"));
}

TEST(SatcatPoliteness, GroupsDue) {
  const auto now = SatcatClock::now();
  SatcatOptions o;
  o.groups = {"visual", "stations", "gnss", "weather", "amateur"};
  SatcatTable t;
  // visual: answered yesterday. stations: answered eight days ago. gnss: failed an hour ago.
  // weather: failed two days ago. amateur: never asked.
  t.asked = {{"visual", now - 24h},
             {"stations", now - 8 * 24h},
             {"gnss", now - 1h},
             {"weather", now - 48h}};
  t.answered = {{"visual", now - 24h}, {"stations", now - 8 * 24h}, {"gnss", now - 30 * 24h}};
  EXPECT_EQ(satcat_groups_due(t, o, now),
            (std::vector<std::string>{"stations", "weather", "amateur"}));
  // A clock set back: a time in the future counts as long ago.
  t.asked["visual"] = now + 24h;
  t.answered["visual"] = now + 24h;
  EXPECT_EQ(satcat_groups_due(t, o, now),
            (std::vector<std::string>{"visual", "stations", "weather", "amateur"}));
}

void refresh(Runtime& runtime, SatcatCell& cell, const std::string& base,
             const SatcatOptions& options) {
  FetchOptions fetch;
  fetch.base = base;
  fetch.total_timeout = 5s;
  asio::co_spawn(runtime.executor(), refresh_satcat(cell, fetch, options), asio::use_future).get();
}

TEST(SatcatPoliteness, OnceAWeekAndFailuresChangeNothing) {
  test::FixtureElementService fixture;
  Runtime runtime(1);
  SatcatCell cell;
  SatcatOptions o;
  std::vector<std::string> kept;
  std::mutex kept_mutex;
  o.keep = [&](std::string_view text) {
    std::lock_guard guard(kept_mutex);
    kept.emplace_back(text);
  };

  refresh(runtime, cell, fixture.base(), o);
  refresh(runtime, cell, fixture.base(), o);
  EXPECT_EQ(fixture.satcat_queries(), (std::vector<std::string>{"GROUP=visual&FORMAT=json"}));
  EXPECT_EQ(fixture.requests(), 0);  // no element query asked on the side
  EXPECT_FALSE(cell.error());
  {
    const auto table = cell.table();
    EXPECT_EQ(table->rcs_m2.at(25544), 399.05);
    EXPECT_EQ(table->rcs_m2.at(90005), std::nullopt);
    EXPECT_TRUE(table->answered.contains("visual"));
    std::lock_guard guard(kept_mutex);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(parse_satcat_table(kept[0])->rcs_m2, table->rcs_m2);
  }

  // A new group is asked at once, the old one still not.
  o.groups = {"visual", "stations"};
  refresh(runtime, cell, fixture.base(), o);
  EXPECT_EQ(fixture.satcat_queries().size(), 2u);
  EXPECT_EQ(fixture.satcat_queries().back(), "GROUP=stations&FORMAT=json");
  EXPECT_EQ(cell.table()->rcs_m2.at(48274), 150.0);

  // Failures: the error is shown, the sizes stay, and the group waits a day before the next try.
  fixture.set_failing_groups("satcat");
  SatcatCell failing;
  failing.set_table(cell.table());
  o.groups = {"gnss"};
  refresh(runtime, failing, fixture.base(), o);
  ASSERT_TRUE(failing.error());
  EXPECT_NE(failing.error()->find("500"), std::string::npos) << *failing.error();
  EXPECT_EQ(failing.table()->rcs_m2, cell.table()->rcs_m2);
  const std::size_t asked = fixture.satcat_queries().size();
  refresh(runtime, failing, fixture.base(), o);
  EXPECT_EQ(fixture.satcat_queries().size(), asked);
  // Once the wait is over and the service is back, the error goes.
  fixture.set_failing_groups("");
  o.retry_after = 0ms;
  refresh(runtime, failing, fixture.base(), o);
  EXPECT_FALSE(failing.error());
  EXPECT_TRUE(failing.table()->answered.contains("gnss"));

  // An answer that is not the catalogue is a failure too.
  SatcatCell portal;
  o.groups = {"visual"};
  refresh(runtime, portal, fixture.base("portal"), o);
  ASSERT_TRUE(portal.error());
  EXPECT_TRUE(portal.table()->rcs_m2.empty());
}

std::string without_z(std::string utc) {
  if (!utc.empty() && utc.back() == 'Z') utc.pop_back();
  return utc;
}

class TonightEndpoint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    evening_ = core::format_utc_seconds(atlanta_evening_jd());
    service_ = new test::FixtureElementService({"--now", without_z(evening_)});
    BackendOptions options;
    options.tle_refresh = RefreshOptions{FetchOptions{.base = service_->base()}};
    options.magnitudes = StandardMagnitudes({{25544, -1.8}});
    options.on_state = [](const AppState& s) { satcat_ = s.satcat; };
    backend_ = new testing::TestBackend(std::move(options));
    // The list, then the catalogue, arrive with the first download.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           (!satcat_ || satcat_->table()->answered.empty()))
      std::this_thread::sleep_for(50ms);
  }
  static void TearDownTestSuite() {
    delete backend_;
    delete service_;
    satcat_.reset();
  }
  static std::string evening_;
  static test::FixtureElementService* service_;
  static testing::TestBackend* backend_;
  static std::shared_ptr<SatcatCell> satcat_;
};
std::string TonightEndpoint::evening_;
test::FixtureElementService* TonightEndpoint::service_ = nullptr;
testing::TestBackend* TonightEndpoint::backend_ = nullptr;
std::shared_ptr<SatcatCell> TonightEndpoint::satcat_;

TEST_F(TonightEndpoint, TheEveningsPassesWithTheirMagnitudes) {
  ASSERT_TRUE(satcat_ && !satcat_->table()->answered.empty());
  const auto status = Json::parse(backend_->get("/api/v1/tle/status").body);
  EXPECT_TRUE(status["satcat_error"].is_null());
  EXPECT_EQ(status["count"], 13);

  const auto r = backend_->get("/api/v1/sightings?utc=" + evening_ + "&min_alt=0");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header(http::field::content_type), "application/json");
  const Json body = Json::parse(r.body);
  EXPECT_EQ(body["from_utc"], evening_);
  EXPECT_EQ(body["sun_alt_deg"], -6.0);
  EXPECT_EQ(body["min_alt_deg"], 0.0);
  EXPECT_TRUE(body["to_utc"].is_string());
  const Json& list = body["sightings"];
  ASSERT_GE(list.size(), 2u) << r.body;
  std::string last;
  std::set<std::string> kinds;
  for (const Json& s : list) {
    const std::string start = s["visible_start_utc"];
    EXPECT_GE(start, last);
    last = start;
    const std::uint64_t n = s["norad_id"];
    // Known from the table, none where the catalogue has no size, else estimated.
    if (n == 25544) {
      EXPECT_EQ(s["magnitude_kind"], "known");
    } else if (n == 90005 || n == 90010 || n == 123456789) {
      EXPECT_TRUE(s["magnitude_kind"].is_null());
      EXPECT_TRUE(s["brightest_magnitude"].is_null());
    } else {
      EXPECT_EQ(s["magnitude_kind"], "estimated") << s["name"];
    }
    if (!s["magnitude_kind"].is_null()) kinds.insert(s["magnitude_kind"]);
    for (const char* key : {"rise_utc", "peak_utc", "set_utc", "rise_dir", "peak_dir", "set_dir",
                            "duration_s", "peak_alt_deg", "track", "visible_end_utc",
                            "visible_peak_alt_deg", "sun_alt_deg", "ends_in_shadow", "name"})
      EXPECT_TRUE(s.contains(key)) << key;
  }
  EXPECT_TRUE(kinds.contains("estimated"));
  // A whole list says nothing of cutting.
  EXPECT_FALSE(body.contains("truncated"));
  EXPECT_FALSE(body.contains("total"));

  // Cut at the limit, the list says so and how many passes there were; at exactly its length
  // it is whole.
  const std::string all_of_them = "/api/v1/sightings?utc=" + evening_ + "&min_alt=0&limit=";
  const Json cut = Json::parse(backend_->get(all_of_them + "1").body);
  ASSERT_EQ(cut["sightings"].size(), 1u);
  EXPECT_EQ(cut["sightings"][0], list[0]);
  EXPECT_EQ(cut["truncated"], true);
  EXPECT_EQ(cut["total"], list.size());
  const Json exact = Json::parse(backend_->get(all_of_them + std::to_string(list.size())).body);
  EXPECT_EQ(exact, body);

  // The brightness filter and the limit, through the server.
  const Json bright = Json::parse(
      backend_->get("/api/v1/sightings?utc=" + evening_ + "&min_alt=0&max_mag=20&limit=1").body);
  ASSERT_EQ(bright["sightings"].size(), 1u);
  EXPECT_TRUE(bright["sightings"][0]["brightest_magnitude"].is_number());

  for (const char* bad :
       {"/api/v1/sightings?limit=x", "/api/v1/sightings?max_mag=inf",
        "/api/v1/sightings?utc=2001-01-01T00:00:00Z", "/api/v1/sightings?hours=1&hours=2"}) {
    const auto refused = backend_->get(bad);
    EXPECT_EQ(refused.status, 400u) << bad;
    EXPECT_FALSE(refused.body.empty());
  }
}

TEST(TonightBackend, CatalogueFailureShowsAndChangesNothingElse) {
  test::FixtureElementService service;
  service.set_failing_groups("satcat");
  BackendOptions options;
  options.tle_refresh = RefreshOptions{FetchOptions{.base = service.base()}};
  testing::TestBackend backend(std::move(options));
  Json status;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    status = Json::parse(backend.get("/api/v1/tle/status").body);
    if (status["satcat_error"].is_string()) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(status["satcat_error"].is_string()) << status.dump();
  EXPECT_EQ(status["count"], 13);
  EXPECT_EQ(status["source"], "download");
  EXPECT_TRUE(status["last_error"].is_null());
  EXPECT_EQ(backend.get("/api/v1/sightings").status, 200u);
}

// With the element sets kept, the catalogue is kept beside them and read back at the next
// start; the user's own magnitudes in the config folder win over the table the program has.
TEST(TonightBackend, CatalogueKeptAndUserMagnitudesRead) {
  char name[] = "/tmp/orvane-tonight-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::filesystem::path root = name;
  const SettingsDirs dirs{root / "config", root / "cache"};
  std::filesystem::create_directories(*dirs.config);
  std::ofstream(*dirs.config / "settings.json")
      << R"({"remember_location":false,"offline_elements":true,"alerts":{"enabled":false,)"
         R"("satellites":[],"minutes_before":5,"visible_only":false}})";
  std::ofstream(*dirs.config / "standard_magnitudes.json") << R"({"90001": 3.3})";
  test::FixtureElementService service;
  const auto start = [&](std::shared_ptr<SatcatCell>& satcat) {
    BackendOptions options;
    options.settings_dirs = dirs;
    options.tle_refresh = RefreshOptions{FetchOptions{.base = service.base()}};
    options.magnitudes = StandardMagnitudes({{25544, -1.8}, {90001, 9.9}});
    options.on_state = [&satcat](const AppState& s) { satcat = s.satcat; };
    return std::make_unique<testing::TestBackend>(std::move(options));
  };
  {
    std::shared_ptr<SatcatCell> satcat;
    auto backend = start(satcat);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           !std::filesystem::exists(*dirs.cache / "satcat.json"))
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(*dirs.cache / "satcat.json"));
    const Json satellites = Json::parse(backend->get("/api/v1/satellites").body);
    for (const Json& s : satellites) {
      if (s["norad_id"] == 90001) {
        EXPECT_EQ(s["standard_magnitude"], 3.3);
      }
      if (s["norad_id"] == 25544) {
        EXPECT_EQ(s["standard_magnitude"], -1.8);
      }
    }
  }
  std::shared_ptr<SatcatCell> satcat;
  auto backend = start(satcat);
  ASSERT_TRUE(satcat);
  const auto table = satcat->table();
  EXPECT_TRUE(table->answered.contains("visual"));
  EXPECT_EQ(table->rcs_m2.at(90001), 10.0);
  EXPECT_EQ(service.satcat_queries().size(), 1u);
  backend.reset();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvane::app
