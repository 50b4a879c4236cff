// The calendar files in the real backend (in-process, on an ephemeral port, its element list
// from the local fixture element service, placed at an Atlanta evening): every answer is read
// by a calendar parser of its own (app/tests/ics_check.py, over Python's icalendar) and held
// against the JSON answer to the same query.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "api/calendar.hpp"
#include "atlanta_evening.hpp"
#include "element_fixtures.hpp"
#include "elements/satcat.hpp"
#include "fixture_element_service.hpp"
#include "orvane/core/bodies.hpp"
#include "orvane/core/index_runner.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/time.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// What ics_check.py made of a calendar, or why it refused it.
struct Parsed {
  bool ok = false;
  Json body;
  std::string said;
};

Parsed parse_calendar(const std::string& text) {
  char name[] = "/tmp/orvane-calendar-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {false, {}, "mkstemp failed"};
  ::close(fd);
  std::ofstream(name, std::ios::binary) << text;
  // Debian's python3-icalendar lives beside the system's own interpreter.
  const std::string command = "/usr/bin/python3 " ORVANE_SOURCE_DIR "/app/tests/ics_check.py " +
                              std::string(name) + " 2>&1";
  Parsed out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk{};
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
      out.said.append(chunk.data(), n);
    out.ok = ::pclose(pipe) == 0;
  }
  std::filesystem::remove(name);
  if (out.ok) out.body = Json::parse(out.said, nullptr, false);
  out.ok = out.ok && out.body.is_object();
  return out;
}

// "−1.8" as the page and the calendar write a magnitude.
std::string magnitude_text(double m) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", std::fabs(m));
  return (m < 0 ? "\xe2\x88\x92" : "") + std::string(text);
}

// Whether two instants (as text) lie within a second of each other: two searches started at
// different moments find the same rise or set to under half a second, on either side of one.
::testing::AssertionResult within_a_second(const Json& a, const Json& b) {
  const auto x = core::read_utc_instant(a.get<std::string>());
  const auto y = core::read_utc_instant(b.get<std::string>());
  if (x && y && (*x - *y <= 1s && *y - *x <= 1s)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " and " << b << " are not within a second";
}

class CalendarEndpoint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string evening = core::format_utc_seconds(atlanta_evening_jd());
    evening_ = evening;
    evening.pop_back();  // the fixture reads it without the Z
    service_ = new test::FixtureElementService({"--now", evening});
    BackendOptions options;
    options.tle_refresh = RefreshOptions{FetchOptions{.base = service_->base()}};
    options.magnitudes = StandardMagnitudes({{25544, -1.8}});
    options.on_state = [](const AppState& s) { satcat_ = s.satcat; };
    backend_ = new testing::TestBackend(std::move(options));
    // The list, then the catalogue, arrive with the first download: a calendar and its JSON
    // twin asked either side of the catalogue would differ in the estimated magnitudes.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           (backend_->get("/api/v1/satellites").body == "[]" || !satcat_ ||
            satcat_->table()->answered.empty()))
      std::this_thread::sleep_for(50ms);
  }
  static void TearDownTestSuite() {
    delete backend_;
    delete service_;
    satcat_.reset();
  }

  // The calendar at `target`, read by the parser; the reply's headers checked (the file's
  // name when given).
  static Json calendar(const std::string& target, const std::string& file_name) {
    const auto r = backend_->get(target);
    EXPECT_EQ(r.status, 200u) << target << ": " << r.body;
    EXPECT_EQ(r.header(http::field::content_type), "text/calendar; charset=utf-8") << target;
    if (!file_name.empty()) {
      EXPECT_EQ(r.header(http::field::content_disposition),
                "attachment; filename=\"" + file_name + "\"")
          << target;
    }
    const Parsed parsed = parse_calendar(r.body);
    EXPECT_TRUE(parsed.ok) << target << ": " << parsed.said;
    return parsed.body;
  }
  static Json json(const std::string& target) {
    const auto r = backend_->get(target);
    EXPECT_EQ(r.status, 200u) << target << ": " << r.body;
    return Json::parse(r.body, nullptr, false);
  }

  static std::string evening_;
  static test::FixtureElementService* service_;
  static testing::TestBackend* backend_;
  static std::shared_ptr<SatcatCell> satcat_;
};
std::string CalendarEndpoint::evening_;
std::shared_ptr<SatcatCell> CalendarEndpoint::satcat_;
test::FixtureElementService* CalendarEndpoint::service_ = nullptr;
testing::TestBackend* CalendarEndpoint::backend_ = nullptr;

// The one satellite's passes: an event per pass of the JSON answer, the visible stretch when
// there is one, a UID that stays, and one pass picked by `at`.
TEST_F(CalendarEndpoint, OneSatellitesPassesAsTheJsonListsThem) {
  // Both searches start when they are asked: a pass under way then has its rise at that
  // moment, which the second request moves (or finds the pass over). They are compared after
  // it, and their instants to the second.
  const std::string soon = core::format_utc_z(std::chrono::system_clock::now() + 30s);
  const Json passes = json("/api/v1/sightings/25544?days=3");
  const Json cal = calendar("/api/v1/sightings/25544.ics?days=3", "iss-zarya-passes.ics");
  ASSERT_TRUE(passes.is_object() && cal.is_object());
  EXPECT_EQ(cal["name"], "Orvane: ISS (ZARYA) passes");
  Json want = passes["sightings"];
  Json events = cal["events"];
  if (!want.empty() && want[0]["rise_utc"].get<std::string>() <= soon) {
    if (events.size() == want.size()) events.erase(events.begin());
    want.erase(want.begin());
  }
  ASSERT_EQ(events.size(), want.size());
  ASSERT_GE(want.size(), 2u);
  bool some_visible = false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Json& s = want[i];
    const Json& e = events[i];
    SCOPED_TRACE(e.dump());
    const bool visible = s["visible"];
    some_visible = some_visible || visible;
    EXPECT_TRUE(within_a_second(e["start"], visible ? s["visible_start_utc"] : s["rise_utc"]));
    // A stretch shorter than a second lasts a second in the calendar.
    const Json& end = visible ? s["visible_end_utc"] : s["set_utc"];
    if (end != e["start"]) {
      EXPECT_TRUE(within_a_second(e["end"], end));
    }
    if (visible && s["brightest_magnitude"].is_number()) {
      const std::string summary = e["summary"];
      const std::string head = "ISS (ZARYA) visible, mag ";
      ASSERT_EQ(summary.rfind(head, 0), 0u);
      // The 10-second points the brightness is taken at follow the rise, so a tenth may differ.
      std::string shown = summary.substr(head.size());
      if (shown.starts_with("\xe2\x88\x92")) shown.replace(0, 3, "-");
      EXPECT_NEAR(std::stod(shown), s["brightest_magnitude"].get<double>(), 0.11);
      EXPECT_NE(e["description"].get<std::string>().find("Look in the "), std::string::npos);
    } else if (!visible) {
      EXPECT_EQ(e["summary"], "ISS (ZARYA) passes over, not visible");
    }
    EXPECT_EQ(e["location"], "Atlanta, GA (33.7490° N, 84.3880° W)");
    EXPECT_EQ(e["alarm_min"], 5);  // the pass alerts' lead, by default
  }
  EXPECT_TRUE(some_visible);

  // Asked again (by a name the list holds, a while later): the same passes, the same UIDs.
  const Json again = calendar("/api/v1/sightings/ISS%20(ZARYA).ics?days=3", "iss-zarya-passes.ics");
  std::set<std::string> uids;
  for (const Json& e : again["events"]) uids.insert(e["uid"]);
  for (const Json& e : events) EXPECT_TRUE(uids.contains(e["uid"])) << e["uid"];

  // One row of the list: the pass under way at its rise, with an alarm of our choosing.
  const Json one = calendar("/api/v1/sightings/25544.ics?days=3&alarm_min=15&at=" +
                                want[1]["rise_utc"].get<std::string>(),
                            "iss-zarya-passes.ics");
  ASSERT_EQ(one["events"].size(), 1u);
  EXPECT_EQ(one["events"][0]["uid"], events[1]["uid"]);
  EXPECT_EQ(one["events"][0]["alarm_min"], 15);
  // Only the visible ones, as the JSON's visible_only keeps them.
  const Json visible =
      calendar("/api/v1/sightings/25544.ics?days=3&visible_only=1", "iss-zarya-passes.ics");
  for (const Json& e : visible["events"])
    EXPECT_EQ(e["summary"].get<std::string>().find("not visible"), std::string::npos);
}

TEST_F(CalendarEndpoint, TonightsListAsTheJsonListsIt) {
  const std::string query = "?utc=" + evening_ + "&min_alt=0";
  const Json list = json("/api/v1/sightings" + query);
  const Json cal =
      calendar("/api/v1/sightings.ics" + query, "passes-" + evening_.substr(0, 10) + ".ics");
  const Json& want = list["sightings"];
  ASSERT_GE(want.size(), 2u);
  ASSERT_EQ(cal["events"].size(), want.size());
  std::set<std::string> uids;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Json& s = want[i];
    const Json& e = cal["events"][i];
    SCOPED_TRACE(e.dump());
    EXPECT_EQ(e["start"], s["visible_start_utc"]);
    const std::string name = s["name"];
    std::string summary = name + " visible";
    if (s["brightest_magnitude"].is_number()) {
      summary += std::string(", mag ") + (s["magnitude_kind"] == "estimated" ? "≈" : "") +
                 magnitude_text(s["brightest_magnitude"]);
    }
    EXPECT_EQ(e["summary"], summary);
    uids.insert(e["uid"]);
  }
  EXPECT_EQ(uids.size(), want.size());
  // The list's own filter and limit.
  const Json bright = calendar("/api/v1/sightings.ics" + query + "&max_mag=20&limit=1",
                               "passes-" + evening_.substr(0, 10) + ".ics");
  ASSERT_EQ(bright["events"].size(), 1u);
  EXPECT_NE(bright["events"][0]["summary"].get<std::string>().find(", mag "), std::string::npos);
}

TEST_F(CalendarEndpoint, TransitsAsTheJsonListsThem) {
  const std::string query = "?days=3&max_km=500";
  const Json list = json("/api/v1/transits" + query);
  const Json& want = list["transits"];
  ASSERT_FALSE(want.empty()) << "the fixture's satellites cross no disc within 500 km in 3 days";
  const Json cal = calendar("/api/v1/transits.ics" + query, "transits.ics");
  ASSERT_EQ(cal["events"].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Json& t = want[i];
    const Json& e = cal["events"][i];
    SCOPED_TRACE(e.dump());
    EXPECT_TRUE(within_a_second(e["start"], t["utc"]));
    const std::string body = t["body"] == "sun" ? "Sun" : "Moon";
    EXPECT_EQ(e["summary"].get<std::string>().rfind(
                  t["name"].get<std::string>() + " crosses the " + body, 0),
              0u);
    const bool warned =
        e["description"].get<std::string>().find(
            "Never look at the Sun without a certified solar filter") != std::string::npos;
    EXPECT_EQ(warned, body == "Sun");
  }
  // The list's own keys: its limit, and the watched satellites (with the bright ones).
  const Json two = calendar("/api/v1/transits.ics" + query + "&limit=2", "transits.ics");
  ASSERT_EQ(two["events"].size(), std::min<std::size_t>(2, want.size()));
  for (std::size_t i = 0; i < two["events"].size(); ++i)
    EXPECT_EQ(two["events"][i]["uid"], cal["events"][i]["uid"]);
  const Json watched = json("/api/v1/transits" + query + "&satellites=watched");
  const auto watched_cal = backend_->get("/api/v1/transits.ics" + query + "&satellites=watched");
  if (watched["transits"].empty()) {
    EXPECT_EQ(watched_cal.status, 404u);
  } else {
    const Parsed parsed = parse_calendar(watched_cal.body);
    ASSERT_TRUE(parsed.ok) << parsed.said;
    EXPECT_EQ(parsed.body["events"].size(), watched["transits"].size());
  }
  EXPECT_EQ(backend_->get("/api/v1/transits.ics?satellites=some").status, 400u);

  // One transit of one satellite, named by its time to the hundredth as the page shows it.
  const Json& first = want[0];
  const std::string number = std::to_string(first["norad_id"].get<std::uint64_t>());
  const Json one = calendar(
      "/api/v1/transits/" + number + ".ics" + query + "&at=" + first["utc"].get<std::string>(), "");
  ASSERT_EQ(one["events"].size(), 1u);
  EXPECT_EQ(one["events"][0]["uid"], cal["events"][0]["uid"]);
}

TEST_F(CalendarEndpoint, RefusalsSayWhy) {
  const struct {
    const char* target;
    unsigned status;
    const char* body;  // exact, or empty to check only that there is one
  } cases[] = {
      {"/api/v1/sightings/nothing.ics", 404, R"j({"error":"'nothing' not found"})j"},
      {"/api/v1/sightings/%20.ics", 400, ""},
      {"/api/v1/sightings/25544.ics?days=x", 400, ""},
      {"/api/v1/sightings/25544.ics?at=yesterday", 400, ""},
      {"/api/v1/sightings/25544.ics?at=2001-01-01T00:00:00Z&at=2001-01-01T00:00:00Z", 400, ""},
      {"/api/v1/sightings/25544.ics?alarm_min=2.5", 400, ""},
      {"/api/v1/sightings/25544.ics?alarm_min=1&alarm_min=2", 400, ""},
      {"/api/v1/sightings/25544.ics?at=2001-01-01T00:00:00Z", 404,
       R"j({"error":"nothing under way at 2001-01-01T00:00:00Z"})j"},
      {"/api/v1/sightings.ics?limit=x", 400, ""},
      {"/api/v1/transits.ics?max_km=far", 400, ""},
      {"/api/v1/transits/nothing.ics", 404, R"j({"error":"'nothing' not found"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = backend_->get(c.target);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (*c.body != '\0') {
      EXPECT_EQ(r.body, c.body);
    }
    EXPECT_FALSE(r.body.empty());
  }
  // An alarm lead out of range is brought into it, as the JSON routes' numbers are.
  const Json far =
      calendar("/api/v1/sightings/25544.ics?days=1&alarm_min=99999", "iss-zarya-passes.ics");
  EXPECT_EQ(far["events"][0]["alarm_min"], 1440);
  const Json now =
      calendar("/api/v1/sightings/25544.ics?days=1&alarm_min=-3", "iss-zarya-passes.ics");
  EXPECT_EQ(now["events"][0]["alarm_min"], 0);
}

// The alarm follows the pass alerts' lead when the request names none.
TEST_F(CalendarEndpoint, AlarmFollowsTheAlertSetting) {
  const auto before = backend_->get("/api/v1/settings");
  ASSERT_EQ(before.status, 200u);
  Json settings = Json::parse(before.body);
  settings["alerts"]["minutes_before"] = 12;
  const auto put = backend_->request(http::verb::put, "/api/v1/settings", settings.dump(),
                                     {{http::field::content_type, "application/json"}});
  ASSERT_EQ(put.status, 200u) << put.body;
  const Json cal = calendar("/api/v1/sightings/25544.ics?days=1", "iss-zarya-passes.ics");
  EXPECT_EQ(cal["events"][0]["alarm_min"], 12);
  const auto back = backend_->request(http::verb::put, "/api/v1/settings", before.body,
                                      {{http::field::content_type, "application/json"}});
  EXPECT_EQ(back.status, 200u) << back.body;
}

// A row names its pass by the set: a search started while the satellite is up puts the rise
// (and a peak gone by) at its own start, so the rise the list showed names nothing a moment
// later. The UID stays.
TEST(CalendarRoutes, APassUnderWayIsFoundByItsSet) {
  const auto entries = core::parse_tle_text(
      "ISS (ZARYA)\n"
      "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927\n"
      "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537\n");
  ASSERT_EQ(entries.size(), 1u);
  core::InlineRunner runner;
  const double start = 2454732.0;  // 2008-09-21T12:00:00Z
  double now = start;
  const UtcClock clock = [&now] { return core::fixtures::instant_of_jd(now); };
  SearchInputs in{.observer = std::make_shared<const core::Observer>(core::default_observer()),
                  .clock = &clock};
  Request request;
  request.params = {{"name", "25544"}};
  const auto ask = [&](const std::string& query) {
    const auto read = SightingCalendarRoute::read(query, in);
    EXPECT_TRUE(read.has_value()) << query;
    return read ? SightingCalendarRoute::answer(request, *read, entries, in, runner) : Response{};
  };

  const Response all = ask("days=1");
  ASSERT_EQ(all.status, http::status::ok);
  const Parsed listed = parse_calendar(std::get<std::string>(all.body));
  ASSERT_TRUE(listed.ok) << listed.said;
  const Json list = Json::parse(std::get<std::string>(
      sightings_response("25544", {}, entries, *in.observer, {}, clock, runner).body));
  const Json& pass = list["sightings"][0];
  const std::string rise = pass["rise_utc"], set = pass["set_utc"];

  // Half-way through that pass.
  now = (*core::julian_date_of(*core::read_utc_instant(rise)) +
         *core::julian_date_of(*core::read_utc_instant(set))) /
        2.0;
  for (const std::string& at :
       {set, core::format_utc_z(*core::read_utc_instant(set) + std::chrono::seconds(2))}) {
    const Response one = ask("days=1&at=" + at);
    ASSERT_EQ(one.status, http::status::ok) << at;
    const Parsed parsed = parse_calendar(std::get<std::string>(one.body));
    ASSERT_TRUE(parsed.ok) << parsed.said;
    ASSERT_EQ(parsed.body["events"].size(), 1u);
    EXPECT_EQ(parsed.body["events"][0]["uid"], listed.body["events"][0]["uid"]) << at;
  }
  EXPECT_EQ(ask("days=1&at=" + rise).status, http::status::not_found);
}

}  // namespace
}  // namespace orvane::app
