// Element sets kept for offline nights, against the fixture element service and an in-process
// backend whose XDG folders sit in a temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "fixture_element_service.hpp"
#include "orvane/core/sat/omm.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "settings/store.hpp"
#include "test_backend.hpp"

namespace orvane::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view offline_on =
    R"({"remember_location":false,"offline_elements":true,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}})";
// The TLE answer, as earlier versions kept it.
constexpr const char* element_query = "/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle";

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/orvane-offline-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  SettingsDirs dirs() const { return {path_ / "config" / "orvane", path_ / "cache" / "orvane"}; }
  fs::path kept_file() const { return *dirs().cache / "elements.json"; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

BackendOptions options_for(const TempDir& tmp, const std::string& service_base) {
  BackendOptions options;
  options.settings_dirs = tmp.dirs();
  options.tle_refresh = RefreshOptions{FetchOptions{.base = service_base}};
  // One snapshot only: what it shows is what the backend started from.
  options.sky.period = std::chrono::hours(1);
  return options;
}

// The first snapshot, once published.
nlohmann::json first_snapshot(const TestBackend& backend) {
  Reply r;
  EXPECT_TRUE(eventually([&] { return (r = backend.get("/api/v1/sky")).status == 200; }));
  return nlohmann::json::parse(r.body, nullptr, false);
}

void write_kept(const TempDir& tmp, const std::string& text,
                std::chrono::system_clock::time_point at) {
  fs::create_directories(*tmp.dirs().config);
  std::ofstream(*tmp.dirs().config / "settings.json") << offline_on;
  fs::create_directories(*tmp.dirs().cache);
  nlohmann::json kept = {
      {"downloaded_unix_s",
       std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count()},
      {"elements", text}};
  std::ofstream(tmp.kept_file()) << kept.dump();
}

TEST(OfflineElements, ADownloadIsKeptAndShownAtTheFirstSnapshotOfAnOfflineStart) {
  TempDir tmp;
  std::size_t kept_count = 0;
  {
    orvane::test::FixtureElementService service;
    TestBackend online(options_for(tmp, service.base()));
    ASSERT_EQ(online
                  .request(http::verb::put, "/api/v1/settings", std::string(offline_on),
                           {{http::field::content_type, "application/json"}})
                  .status,
              200u);
    // Downloaded before or after the switch: either way it is kept.
    ASSERT_TRUE(eventually([&] { return fs::exists(tmp.kept_file()); }));
    const auto kept = nlohmann::json::parse(read_file(tmp.kept_file()));
    const auto age = std::chrono::system_clock::now() -
                     std::chrono::system_clock::time_point(
                         std::chrono::seconds(kept["downloaded_unix_s"].get<std::int64_t>()));
    EXPECT_LT(std::chrono::abs(age), 60s);
    // Kept as OMM JSON, so the numbers above 99999 survive the restart.
    const core::ElementRead read = core::read_element_text(kept["elements"].get<std::string>());
    EXPECT_EQ(read.format, core::ElementFormat::omm_json);
    kept_count = read.entries.size();
    EXPECT_EQ(kept_count, 13u);
    EXPECT_EQ(read.entries.back().elements.catalog_number, 123456789u);
  }  // the element service is gone from here on

  TestBackend offline(options_for(tmp, "http://127.0.0.1:9"));
  const auto sky = first_snapshot(offline);
  EXPECT_EQ(sky["tle_count"], kept_count);
  ASSERT_TRUE(sky["satellites"].is_array());
  EXPECT_FALSE(sky["satellites"].empty()) << "the fixture keeps satellites over Atlanta";
  const auto status = nlohmann::json::parse(offline.get("/api/v1/tle/status").body);
  EXPECT_EQ(status["source"], "kept");
  EXPECT_EQ(status["format"], "json");
  EXPECT_EQ(status["count"], kept_count);
  EXPECT_TRUE(status["downloaded_utc"].is_string());
}

// Every group and watched number is kept, each satellite with the groups it was in, and an
// offline start shows them so; the sources a fresh kept list holds are not asked again.
TEST(OfflineElements, EveryGroupIsKeptWithItsSatellitesGroups) {
  TempDir tmp;
  const std::string chosen =
      std::string(offline_on)
          .insert(offline_on.size() - 1, R"(,"groups":["visual","stations"],"watch":[100004])");
  {
    orvane::test::FixtureElementService service;
    TestBackend online(options_for(tmp, service.base()));
    ASSERT_EQ(online
                  .request(http::verb::put, "/api/v1/settings", chosen,
                           {{http::field::content_type, "application/json"}})
                  .status,
              200u);
    ASSERT_TRUE(eventually([&] {
      if (!fs::exists(tmp.kept_file())) return false;
      const auto kept = nlohmann::json::parse(read_file(tmp.kept_file()), nullptr, false);
      return kept.is_object() &&
             core::read_element_text(kept["elements"].get<std::string>()).entries.size() == 16;
    }));
  }

  orvane::test::FixtureElementService service;
  TestBackend offline(options_for(tmp, service.base()));
  EXPECT_EQ(first_snapshot(offline)["tle_count"], 16);
  const auto satellites = nlohmann::json::parse(offline.get("/api/v1/satellites").body);
  std::map<std::uint64_t, nlohmann::json> groups;
  for (const auto& s : satellites) groups[s["norad_id"].get<std::uint64_t>()] = s["groups"];
  EXPECT_EQ(groups[25544], nlohmann::json({"visual", "stations"}));
  EXPECT_EQ(groups[48274], nlohmann::json({"stations"}));
  EXPECT_EQ(groups[100004], nlohmann::json({"watch"}));
  EXPECT_EQ(groups[90001], nlohmann::json({"visual"}));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(service.requests(), 0) << "every source was fresh in the kept list";
}

TEST(OfflineElements, AKeptListYoungerThanTwoHoursSkipsTheStartUpDownload) {
  const struct {
    const char* name;
    std::chrono::system_clock::duration age;
    int downloads;  // at start-up
  } cases[] = {
      {"30 min old", 30min, 0},
      {"just under 2 h", 119min, 0},
      {"3 h old", 3h, 1},
      {"from the future (clock set back)", -1h, 1},
  };
  orvane::test::FixtureElementService service;
  const auto [status, text] =
      orvane::test::FixtureElementService::request(service.base() + element_query, std::nullopt);
  ASSERT_EQ(status, 200);
  const std::size_t kept_count = core::parse_tle_text(text).size();
  for (const auto& c : cases) {
    TempDir tmp;
    write_kept(tmp, text, std::chrono::system_clock::now() - c.age);
    const int before = service.requests();
    TestBackend backend(options_for(tmp, service.base()));
    EXPECT_EQ(first_snapshot(backend)["tle_count"], kept_count) << c.name;
    const auto source = [&] {
      return nlohmann::json::parse(backend.get("/api/v1/tle/status").body)["source"];
    };
    if (c.downloads > 0) {
      EXPECT_TRUE(eventually([&] { return service.requests() == before + c.downloads; })) << c.name;
      EXPECT_TRUE(eventually([&] { return source() == "download"; })) << c.name;
    } else {
      std::this_thread::sleep_for(1500ms);
      EXPECT_EQ(service.requests(), before) << c.name;
      EXPECT_EQ(source(), "kept") << c.name;
      // A TLE list kept by an earlier version reads as such.
      EXPECT_EQ(nlohmann::json::parse(backend.get("/api/v1/tle/status").body)["format"], "tle");
    }
  }
}

// An older build kept what it did not check: a set dated far after the day the copy was
// downloaded would pass for the newest and stand in for the real satellite until the next
// download, one dated before the first satellite is no satellite at all.
TEST(OfflineElements, AKeptCopyIsHeldToTheEpochRuleOfADownload) {
  const auto downloaded = std::chrono::system_clock::now() - 30min;
  const auto record = [](std::uint64_t number, core::UtcInstant epoch) {
    return nlohmann::json{{"OBJECT_NAME", "KEPT " + std::to_string(number)},
                          {"NORAD_CAT_ID", number},
                          {"EPOCH", core::omm_epoch_text(epoch)},
                          {"MEAN_MOTION", 15.5},
                          {"ECCENTRICITY", 0.001},
                          {"INCLINATION", 51.6},
                          {"RA_OF_ASC_NODE", 0},
                          {"ARG_OF_PERICENTER", 0},
                          {"MEAN_ANOMALY", 0},
                          {"BSTAR", 0}};
  };
  const auto at = std::chrono::time_point_cast<core::UtcInstant::duration>(downloaded);
  const nlohmann::json kept = {
      record(90001, at - 24h),                         // a day old when downloaded: kept
      record(90002, at + 10 * 8766h),                  // ten years ahead
      record(90003, at + 25h),                         // just past a day after the download
      record(90004, core::FIRST_SATELLITE_DAY - 24h),  // the day before the first satellite
  };
  TempDir tmp;
  write_kept(tmp, kept.dump(), downloaded);
  BackendOptions options = options_for(tmp, "http://127.0.0.1:9");  // nothing answers there
  TestBackend backend(options);
  EXPECT_EQ(first_snapshot(backend)["tle_count"], 1);
  const auto listed = nlohmann::json::parse(backend.get("/api/v1/satellites").body);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["norad_id"], 90001);
}

TEST(OfflineElements, NothingIsKeptOrReadWithTheSwitchOff) {
  TempDir tmp;
  orvane::test::FixtureElementService service;
  const auto [status, text] =
      orvane::test::FixtureElementService::request(service.base() + element_query, std::nullopt);
  ASSERT_EQ(status, 200);
  // A fresh kept file left from an earlier run, but no settings: it is not read (the start-up
  // download happens) and not written.
  write_kept(tmp, text, std::chrono::system_clock::now());
  fs::remove_all(*tmp.dirs().config);
  const auto before = fs::last_write_time(tmp.kept_file());
  TestBackend backend(options_for(tmp, service.base()));
  ASSERT_TRUE(eventually([&] { return service.requests() == 2; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fs::last_write_time(tmp.kept_file()), before);
  EXPECT_FALSE(fs::exists(*tmp.dirs().config));
}

}  // namespace
}  // namespace orvane::app::testing
