// Time zones from the system database: the offsets over a span, checked against Python's
// zoneinfo on the same machine (tools/zone_oracle.py), and GET /api/v1/time_zone through the
// real server.

#include "api/time_zone.hpp"

#include <date/date.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api/utc_query.hpp"
#include "test_backend.hpp"
#include "time_zones/zone_offsets.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;
using testing::TestBackend;

// Turns a literal of the tables into whole seconds, rounding a fraction down. value() throws on
// text that is no instant, so a mistyped row fails its test instead of being checked at a wrong
// time.
std::chrono::sys_seconds at(std::string_view text) {
  return std::chrono::floor<std::chrono::seconds>(core::read_utc_instant(text).value());
}

// One row of an expected answer: from from_utc on, the offset and abbreviation hold until the next
// row. The first row carries the start of the span asked for, not the moment the zone last
// changed.
struct Expected {
  const char* from_utc;
  int offset_s;
  const char* abbreviation;
};

// The changes can be checked by hand: Lord Howe moves at 02:00 local time, which at +10:30 (37800
// s) is 15:30 UTC the day before, and by half an hour only, to 39600 s. The Kolkata span is
// exactly 40 days, the longest that is accepted.
TEST(ZoneOffsets, MatchPythonsZoneinfo) {
  const struct {
    const char* name;
    const char* from;
    const char* to;
    std::vector<Expected> offsets;
  } cases[] = {
      {"Europe/London",
       "2026-10-20T00:00:00Z",
       "2026-11-10T00:00:00Z",
       {
           {"2026-10-20T00:00:00Z", 3600, "BST"},
           {"2026-10-25T01:00:00Z", 0, "GMT"},
       }},
      {"America/Denver",
       "2026-10-25T00:00:00Z",
       "2026-11-20T00:00:00Z",
       {
           {"2026-10-25T00:00:00Z", -21600, "MDT"},
           {"2026-11-01T08:00:00Z", -25200, "MST"},
       }},
      {"Asia/Almaty",
       "2026-06-01T00:00:00Z",
       "2026-06-30T00:00:00Z",
       {
           {"2026-06-01T00:00:00Z", 18000, "+05"},
       }},
      {"Australia/Lord_Howe",
       "2026-09-20T00:00:00Z",
       "2026-10-20T00:00:00Z",
       {
           {"2026-09-20T00:00:00Z", 37800, "+1030"},
           {"2026-10-03T15:30:00Z", 39600, "+11"},
       }},
      {"Pacific/Chatham",
       "2026-09-10T00:00:00Z",
       "2026-10-10T00:00:00Z",
       {
           {"2026-09-10T00:00:00Z", 45900, "+1245"},
           {"2026-09-26T14:00:00Z", 49500, "+1345"},
       }},
      {"Asia/Kolkata",
       "2026-12-01T00:00:00Z",
       "2027-01-10T00:00:00Z",
       {
           {"2026-12-01T00:00:00Z", 19800, "IST"},
       }},
      {"UTC",
       "2026-12-16T00:00:00Z",
       "2026-12-17T00:00:00Z",
       {
           {"2026-12-16T00:00:00Z", 0, "UTC"},
       }},
  };
  for (const auto& c : cases) {
    const auto got = zone_offsets(c.name, at(c.from), at(c.to));
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
    // Stops the test on a different count, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(got->size(), c.offsets.size()) << c.name;
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ(core::format_utc_z((*got)[i].from_utc), c.offsets[i].from_utc) << c.name;
      EXPECT_EQ((*got)[i].offset_s, c.offsets[i].offset_s) << c.name;
      EXPECT_EQ((*got)[i].abbreviation, c.offsets[i].abbreviation) << c.name;
    }
  }
}

// The zone files list changes up to 2037; later ones follow each file's closing rule. Every
// change from 2038 to 2100 of zones north and south, with half-hour offsets and summers and
// changes at odd hours, as Python's zoneinfo finds them (tools/zone_oracle.py --far), walked
// here in spans of the longest length a request may ask.
TEST(ZoneOffsets, FarInstantsFollowTheZonesRule) {
  // The path starts from the source folder given at build time, so the test does not depend on the
  // directory it is run from.
  std::ifstream file(std::string(ORVANE_SOURCE_DIR) +
                     "/app/tests/fixtures/zone_changes_2038_2100.txt");
  ASSERT_TRUE(file.good());
  std::map<std::string, std::vector<std::string>> expected;
  // Zones in the order they first appear in the file; the map alone would give them sorted by
  // name.
  std::vector<std::string> order;
  for (std::string line; std::getline(file, line);) {
    const std::string zone = line.substr(0, line.find(' '));
    // Has to come before the next line, whose operator[] creates the entry and would make every
    // zone look already seen.
    if (!expected.contains(zone)) order.push_back(zone);
    expected[zone].push_back(line);
  }
  // With an empty or cut-off fixture the loop below would have little or nothing to compare and
  // would pass, so a minimum number of zones is required.
  ASSERT_GE(order.size(), 10u);
  const auto end = at("2100-01-01T00:00:00Z");
  for (const std::string& zone : order) {
    SCOPED_TRACE(zone);
    std::vector<std::string> got;
    // Each span starts at the instant where the one before ended. With 40-day spans the 22645 days
    // from 2038 to 2100 take 567 calls, the last one cut by std::min to the 5 days that remain.
    for (auto from = at("2038-01-01T00:00:00Z"); from < end; from += max_zone_span) {
      const auto to = std::min(from + max_zone_span, end);
      const auto offsets = zone_offsets(zone, from, to);
      ASSERT_TRUE(offsets.has_value()) << offsets.error();
      for (const ZoneOffset& o : *offsets) {
        // Each span starts with the state in force (and may end with a change the next one
        // starts in): a row only where the state changes.
        const std::string state = " " + std::to_string(o.offset_s) + " " + o.abbreviation;
        // The blank at the start of state keeps the suffix test honest: without it "0 GMT" would
        // also match a row ending in "3600 GMT". The check for an empty list comes first because
        // back() needs an element.
        if (!got.empty() && got.back().ends_with(state)) continue;
        // Builds the row in the fixture's own layout, zone, instant, offset and abbreviation with
        // single blanks between, as the lists are compared as text.
        got.push_back(zone + " " + date::format("%FT%TZ", o.from_utc) + state);
      }
    }
    // Compares whole lists, so a missed change, an extra one and a wrong instant all fail, and the
    // zone's first row must be the state at the start of 2038.
    EXPECT_EQ(got, expected[zone]);
  }
}

// Examples a user would try: spring in London in 2038, winter in Sydney and New York in 2040.
TEST(ZoneOffsets, SummerTimeAfter2037) {
  const struct {
    const char* zone;
    const char* at;
    int offset_s;
    const char* abbreviation;
  } cases[] = {
      {"Europe/London", "2038-04-15T12:00:00Z", 3600, "BST"},
      {"Australia/Sydney", "2040-01-15T12:00:00Z", 39600, "AEDT"},
      {"Australia/Sydney", "2040-07-15T12:00:00Z", 36000, "AEST"},
      {"America/New_York", "2040-07-04T12:00:00Z", -14400, "EDT"},
      {"America/New_York", "2040-12-25T12:00:00Z", -18000, "EST"},
      {"UTC", "2090-01-01T00:00:00Z", 0, "UTC"},
  };
  for (const auto& c : cases) {
    // A span of length zero is allowed and answers with the one state in force at that instant.
    const auto got = zone_offsets(c.zone, at(c.at), at(c.at));
    ASSERT_TRUE(got.has_value()) << c.zone << ": " << got.error();
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front().offset_s, c.offset_s) << c.zone << " " << c.at;
    EXPECT_EQ(got->front().abbreviation, c.abbreviation) << c.zone << " " << c.at;
  }
}

// Both ends of a span belong to it. London leaves summer time at 01:00:00 UTC on 25 October 2026:
// a span ending at that second has two rows, one ending at 00:59:59 has only the first.
TEST(ZoneOffsets, ChangeAtTheEndOfTheSpanIsIncluded) {
  const auto got =
      zone_offsets("Europe/London", at("2026-10-24T00:00:00Z"), at("2026-10-25T01:00:00Z"));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].abbreviation, "GMT");
  const auto before =
      zone_offsets("Europe/London", at("2026-10-24T00:00:00Z"), at("2026-10-25T00:59:59Z"));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->size(), 1u);
}

// The last two rows sit at the limits of a span: an end before the start is refused, though an
// equal one is not, and 1 December to 10 January is exactly 40 days, so one more second is too
// long.
TEST(ZoneOffsets, RefusesWithAReason) {
  const struct {
    const char* name;
    const char* from;
    const char* to;
    const char* reason;
  } cases[] = {
      {"Europe/Lyon", "2026-12-16T00:00:00Z", "2026-12-17T00:00:00Z", "unknown time zone"},
      {"", "2026-12-16T00:00:00Z", "2026-12-17T00:00:00Z", "empty"},
      {"../../etc/passwd", "2026-12-16T00:00:00Z", "2026-12-17T00:00:00Z", "unknown time zone"},
      // Files in the zone folder, but no place: this computer's setting, an old default.
      {"localtime", "2026-12-16T00:00:00Z", "2026-12-17T00:00:00Z", "unknown time zone"},
      {"posixrules", "2026-12-16T00:00:00Z", "2026-12-17T00:00:00Z", "unknown time zone"},
      {"UTC", "2026-12-17T00:00:00Z", "2026-12-16T00:00:00Z", "before"},
      {"UTC", "2026-12-01T00:00:00Z", "2027-01-10T00:00:01Z", "40 days"},
  };
  for (const auto& c : cases) {
    const auto got = zone_offsets(c.name, at(c.from), at(c.to));
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_NE(got.error().find(c.reason), std::string::npos) << got.error();
  }
  EXPECT_TRUE(is_known_time_zone("Asia/Almaty"));
  EXPECT_FALSE(is_known_time_zone("Asia/Nowhere"));
  // Whatever zone the machine running the test is set to, the name reported for it must pass the
  // same check as a name sent by a client.
  EXPECT_TRUE(is_known_time_zone(computer_time_zone()));
}

TEST(TimeZoneEndpoint, AnswersTheOffsetsAndRefusesBadQueries) {
  BackendOptions options;
  options.start_sky_publisher = false;
  options.places = std::make_shared<const Gazetteer>();
  // The constructor returns once the server is bound to its port or reports a failure after ten
  // seconds, so requests can follow at once.
  TestBackend backend(std::move(options));

  // %2F must be decoded to the slash of the zone name, and the fraction .750 is dropped: the first
  // row of the answer starts at 00:00:00Z.
  const auto r = backend.get(
      "/api/v1/"
      "time_zone?name=Europe%2FLondon&from=2026-10-20T00:00:00.750Z&to=2026-11-10T00:00:00Z");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.header(http::field::content_type), "application/json");
  EXPECT_EQ(r.body, R"({"name":"Europe/London","offsets":[)"
                    R"({"from_utc":"2026-10-20T00:00:00Z","offset_s":3600,"abbreviation":"BST"},)"
                    R"({"from_utc":"2026-10-25T01:00:00Z","offset_s":0,"abbreviation":"GMT"}]})");

  // Each reason is the part of the message that tells the client what to mend: the parameter's
  // name in backticks when it is missing or unreadable, as with 30 February, or the rule that was
  // broken.
  const struct {
    const char* target;
    const char* reason;
  } refused[] = {
      {"/api/v1/time_zone?from=2026-12-16T00:00:00Z&to=2026-12-17T00:00:00Z", "`name`"},
      {"/api/v1/time_zone?name=UTC&to=2026-12-17T00:00:00Z", "`from`"},
      {"/api/v1/time_zone?name=UTC&from=2026-12-16T00:00:00Z", "`to`"},
      {"/api/v1/time_zone?name=UTC&from=yesterday&to=2026-12-17T00:00:00Z", "`from`"},
      {"/api/v1/time_zone?name=UTC&from=2026-12-16T00:00:00Z&to=2026-02-30T00:00:00Z", "`to`"},
      {"/api/v1/time_zone?name=Mars%2FOlympus&from=2026-12-16T00:00:00Z&to=2026-12-17T00:00:00Z",
       "unknown time zone"},
      {"/api/v1/time_zone?name=UTC&from=2026-01-01T00:00:00Z&to=2026-03-01T00:00:00Z", "40 days"},
      {"/api/v1/time_zone?name=UTC&name=UTC&from=2026-12-16T00:00:00Z&to=2026-12-17T00:00:00Z",
       "duplicate"},
      {"/api/v1/time_zone?name=localtime&from=2026-12-16T00:00:00Z&to=2026-12-17T00:00:00Z",
       "unknown time zone \"localtime\""},
      // What the client sent comes back quoted, its control characters escaped.
      {"/api/v1/time_zone?name=A%00B%1B%C2%85&from=2026-12-16T00:00:00Z&to=2026-12-17T00:00:00Z",
       R"(unknown time zone "A\u0000B\u001B\u0085")"},
  };
  for (const auto& c : refused) {
    const auto reply = backend.get(c.target);
    EXPECT_EQ(reply.status, 400u) << c.target;
    EXPECT_NE(reply.body.find(c.reason), std::string::npos) << c.target << ": " << reply.body;
    // The length 2 is needed: built from the literal alone, the string would end at its leading
    // zero byte and be empty, and a search for no characters finds nothing in any body.
    EXPECT_EQ(reply.body.find_first_of(std::string("\0\x1B", 2)), std::string::npos);
  }
}

// The observer's zone lives in the settings: set, kept when a client leaves the member out,
// reset by null, refused when unknown; written to the file only with the location remembered.
TEST(ObserverTimeZoneSetting, IsKeptWithTheRememberedLocation) {
  // A writable array, because mkdtemp replaces the six X in place; the path may be taken from it
  // only after that call.
  char dir_name[] = "/tmp/orvane-zone-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_name), nullptr);
  const std::filesystem::path dir = dir_name;
  // Opens the file anew on each call, so it sees what was written last. A missing file gives an
  // empty text, so finding the zone in it also proves that the file is there.
  const auto file_text = [&dir] {
    std::ifstream in(dir / "settings.json");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string alerts =
      R"("alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false})";
  // zone_member brings its own leading comma, so an empty one leaves time_zone out and the text is
  // still valid JSON. That differs from sending null, which resets the zone.
  const auto body = [&](bool remember, std::string_view zone_member) {
    return std::string(R"({"remember_location":)") + (remember ? "true" : "false") +
           R"(,"offline_elements":false,)" + alerts + std::string(zone_member) + "}";
  };
  const std::vector<std::pair<http::field, std::string>> json_type{
      {http::field::content_type, "application/json"}};
  {
    // The backend lives in a block of its own: its runtime is stopped at the closing brace, before
    // the next one starts on the same folder.
    BackendOptions options;
    options.start_sky_publisher = false;
    options.places = std::make_shared<const Gazetteer>();
    options.settings_dirs = SettingsDirs{dir, dir};
    TestBackend backend(std::move(options));
    const auto put = [&](std::string b) {
      return backend.request(http::verb::put, "/api/v1/settings", std::move(b), json_type);
    };
    // With remember_location false the zone is in force and comes back in the answer, but only in
    // memory.
    auto r = put(body(false, R"(,"time_zone":"Europe/London")"));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_NE(r.body.find(R"("time_zone":"Europe/London")"), std::string::npos) << r.body;
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));  // nothing asked, nothing kept

    // A client that does not know the member keeps the zone.
    r = put(body(true, ""));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_NE(r.body.find(R"("time_zone":"Europe/London")"), std::string::npos) << r.body;
    EXPECT_NE(file_text().find(R"("time_zone":"Europe/London")"), std::string::npos);

    // Sent after Europe/London was accepted, so a refused PUT that changed anything would show in
    // the GET after the loop.
    const struct {
      const char* member;
      const char* reason;
    } refused[] = {
        {R"(,"time_zone":"Mars/Olympus")", "unknown time zone"},
        {R"(,"time_zone":"../etc")", "time_zone"},
        {R"(,"time_zone":"")", "time_zone"},
        {R"(,"time_zone":5)", "time_zone"},
    };
    for (const auto& c : refused) {
      r = put(body(true, c.member));
      EXPECT_EQ(r.status, 400u) << c.member;
      EXPECT_NE(r.body.find(c.reason), std::string::npos) << r.body;
    }
    EXPECT_NE(backend.get("/api/v1/settings").body.find("Europe/London"), std::string::npos);
  }
  {
    // Restored at the next start, then reset to the computer's own by null.
    BackendOptions options;
    options.start_sky_publisher = false;
    options.places = std::make_shared<const Gazetteer>();
    options.settings_dirs = SettingsDirs{dir, dir};
    TestBackend backend(std::move(options));
    // This backend shares nothing with the first but the folder, so the zone can only have come
    // from settings.json.
    EXPECT_NE(backend.get("/api/v1/settings").body.find(R"("time_zone":"Europe/London")"),
              std::string::npos);
    const auto r = backend.request(http::verb::put, "/api/v1/settings",
                                   body(true, R"(,"time_zone":null)"), json_type);
    ASSERT_EQ(r.status, 200u) << r.body;
    // A zone that is reset is left out of the answer and the file altogether, not written as null.
    EXPECT_EQ(r.body.find("time_zone"), std::string::npos) << r.body;
    EXPECT_EQ(file_text().find("time_zone"), std::string::npos);
  }
  {
    // A saved zone the database does not know (renamed since) falls back to the computer's.
    std::ofstream(dir / "settings.json") << body(true, R"(,"time_zone":"Europe/Atlantis")").c_str();
    // The stream above is a temporary, closed at the end of its statement, so the whole file is on
    // disk before the backend starts and reads it.
    BackendOptions options;
    options.start_sky_publisher = false;
    options.places = std::make_shared<const Gazetteer>();
    options.settings_dirs = SettingsDirs{dir, dir};
    TestBackend backend(std::move(options));
    EXPECT_EQ(backend.get("/api/v1/settings").body.find("time_zone"), std::string::npos);
    // The name was in the file before the start, so this shows that the file is brought up to date
    // too, not just the settings in memory.
    EXPECT_EQ(file_text().find("Atlantis"), std::string::npos);
  }
  // Comes after the last block, when no backend is left that could still write to the folder.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::app
