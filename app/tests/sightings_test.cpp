/*
 * Checks the sightings endpoint step by step, from query text through satellite lookup to the
 * finished JSON, along with the satellite list document. The element sets are iss_entry or copies
 * of it under other names and catalogue numbers, so the expected epochs and ages derive from one
 * epoch. Time comes in as a Julian date or a fixed clock, which keeps results repeatable. The JSON
 * tests pin text byte for byte, while the response test compares sightings with what the pass
 * endpoint answers for the same query, so a difference between the two shows up as a failure.
 */
#include "api/sightings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "api/passes.hpp"
#include "api/satellites.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;

using core::fixtures::iss_entry;

// Changes just the name and catalogue number. The orbit and epoch stay those of the ISS entry, so
// tests can tell entries apart without new expected ages.
core::TleEntry numbered(std::string name, std::uint64_t number) {
  core::TleEntry e = iss_entry(std::move(name));
  e.elements.catalog_number = number;
  return e;
}

// std::get throws if the body holds another alternative, so a response that is not plain text
// fails the calling test.
std::string body_text(const Response& r) { return std::get<std::string>(r.body); }

// Out-of-range numbers are pulled to the nearest limit, while unreadable, repeated or non-finite
// ones are refused: sun_alt=-30 becomes -18, but sun_alt=-inf is an error. Refused rows give no
// expected numbers; those members are zero-initialised and not compared.
TEST(ReadSightingQuery, DefaultsClampsAndRefusals) {
  const struct {
    const char* query;
    bool ok;
    double days, min_alt, sun_alt;
    bool visible_only;
  } cases[] = {
      {"", true, 14.0, 10.0, -6.0, false},
      {"sun_alt=-12", true, 14.0, 10.0, -12.0, false},
      {"sun_alt=-30", true, 14.0, 10.0, -18.0, false},
      {"sun_alt=5", true, 14.0, 10.0, 0.0, false},
      {"visible_only=true", true, 14.0, 10.0, -6.0, true},
      {"visible_only=1", true, 14.0, 10.0, -6.0, true},
      {"visible_only=0", true, 14.0, 10.0, -6.0, false},
      {"visible_only=false", true, 14.0, 10.0, -6.0, false},
      // The pass endpoint's rules for its own keys.
      {"days=45&min_alt=-5", true, 30.0, 0.0, -6.0, false},
      {"days=0.2&min_alt=-3&sun_alt=-18&visible_only=1", true, 1.0, 0.0, -18.0, true},
      {"sun_alt=dark", false},
      {"sun_alt=", false},
      {"sun_alt=-6&sun_alt=-6", false},
      {"visible_only=1&visible_only=1", false},
      {"days=abc", false},
      {"min_alt=1&min_alt=2", false},
      {"sun_alt=%ZZ", false},
      // Non-finite numbers and flags that are neither true nor false.
      {"sun_alt=nan", false},
      {"sun_alt=-inf", false},
      {"days=NaN", false},
      {"min_alt=1e999", false},
      {"visible_only=maybe", false},
      {"visible_only=yes", false},
      {"visible_only=TRUE", false},
      {"visible_only=", false},
  };
  for (const auto& c : cases) {
    const auto q = read_sighting_query(c.query);
    // Must be an ASSERT: if a refusal were expected but a query came back, or the reverse, the
    // checks below would look at the wrong side of the result.
    ASSERT_EQ(q.has_value(), c.ok) << c.query;
    if (!q) {
      EXPECT_EQ(q.error().status, http::status::bad_request) << c.query;
      EXPECT_FALSE(q.error().reason.empty()) << c.query;
      continue;
    }
    // Exact comparison of doubles is fine here, since each value is a default, a limit or a short
    // literal and no arithmetic comes between.
    EXPECT_EQ(q->pass.days, c.days) << c.query;
    EXPECT_EQ(q->pass.min_peak_alt_deg, c.min_alt) << c.query;
    EXPECT_EQ(q->sun_alt_deg, c.sun_alt) << c.query;
    EXPECT_EQ(q->visible_only, c.visible_only) << c.query;
  }
}

TEST(FindSatellite, DigitsAreCatalogNumbersOnly) {
  // The order matters: STARLINK-25544 stands before the ISS, so a lookup that tried names first
  // would return it for "25544" instead of the entry with that number.
  const std::vector<core::TleEntry> entries = {
      numbered("STARLINK-25544", 44000), numbered("ISS (ZARYA)", 25544),
      numbered("NOAA 15", 25338),        numbered("OBJECT 2", 7),
      numbered("STARLINK-1000", 45000),  numbered("STARLINK-1001", 45001)};
  const struct {
    const char* request;
    const char* found;  // nullptr: none
  } cases[] = {
      {"25544", "ISS (ZARYA)"},            // the number, though an earlier name contains the digits
      {"025544", "ISS (ZARYA)"},           // leading zeros, as element lines write the number
      {"7", "OBJECT 2"},                   // a number no name contains
      {"15", nullptr},                     // no such number: names are not asked
      {"2", nullptr},                      // likewise, though most names contain a 2
      {"1001", nullptr},                   // not STARLINK-1001
      {"0", nullptr},                      // not STARLINK-1000
      {"99999", nullptr},                  // neither
      {"starlink-1001", "STARLINK-1001"},  // the name with its digits finds it
      {"", nullptr},                       // every name contains the empty text
      {" ", nullptr},                      // or a space
      {" \t", nullptr},
      {"zarya", "ISS (ZARYA)"},           // not digits: names only
      {"44000 ", nullptr},                // a space makes it a name
      {"99999999999999999999", nullptr},  // too long for a number, and no name has it
  };
  for (const auto& c : cases) {
    const core::TleEntry* e = find_satellite(entries, c.request);
    if (c.found == nullptr) {
      EXPECT_EQ(e, nullptr) << c.request;
    } else {
      // Stops the test before e->name is read through a null pointer.
      ASSERT_NE(e, nullptr) << c.request;
      EXPECT_EQ(e->name, c.found) << c.request;
    }
  }
}

TEST(EpochAndAge, WholeSecondsAndDays) {
  const core::TleEntry iss = iss_entry();
  EXPECT_EQ(format_epoch_utc(iss.elements), "2008-09-20T12:25:40Z");
  // Julian date 2454730.5 is midnight at the start of 2008-09-21, and the epoch lies 0.51782528 of
  // the way through the day before, so the age is 1 - 0.51782528 = 0.48217472 days.
  EXPECT_NEAR(element_age_days(iss.elements, 2454730.5), 0.48217472, 1e-8);
  // Half a day earlier the instant lies before the epoch; the age turns negative and is not
  // clamped to zero.
  EXPECT_NEAR(element_age_days(iss.elements, 2454730.0), -0.01782528, 1e-8);
}

// A visible sighting and a hidden one, written out.
std::vector<core::Sighting> two_sightings() {
  // The numbers sit next to rounding edges. The azimuths 22.9 and 23.0 must read N and NE, and
  // 337.9 must read NW while the hidden pass's 338.0 reads N, so the direction changes at those
  // whole degrees and not at 22.5 or 337.5.
  core::Sighting seen;
  seen.pass = core::TimedPass{core::Pass{"2025-03-01T04:05:06Z", "2025-03-01T04:09:00Z",
                                         "2025-03-01T04:10:18Z", 22.9, 45.25, 23.0, 337.9, 312.5},
                              0.0, 0.0, 0.0};
  seen.visible = true;
  // 2025-03-01T04:06:00.9Z and 04:10:00.2Z
  seen.visible_start_jd = 2460735.5 + (4 * 3600 + 6 * 60 + 0.9) / 86400.0;
  // Neither fraction may show in the text: 04:06:00.9 is written as 04:06:00, so seconds are cut
  // off and not rounded up to 04:06:01.
  seen.visible_end_jd = 2460735.5 + (4 * 3600 + 10 * 60 + 0.2) / 86400.0;
  seen.visible_peak_alt_deg = 45.25;
  seen.brightest_magnitude = -2.35;
  seen.sun_alt_at_peak_deg = -8.04;
  // Each point is time, altitude, azimuth and a flag. Azimuth 359.996 would round to 360.00 and
  // has to come out as 0.0, and altitude 1.235 comes out as 1.24.
  seen.track = {{0.0, 0.004, 359.996, false}, {10.0, 1.235, 12.5, true}, {312.5, 0.0, 337.9, true}};

  core::Sighting hidden;
  hidden.pass =
      core::TimedPass{core::Pass{"2025-03-01T05:00:00Z", "2025-03-01T05:03:00Z",
                                 "2025-03-01T05:06:00Z", 338.0, 10.04, 180.0, 90.0, 359.4999},
                      0.0, 0.0, 0.0};
  // The visible_* times, the visible peak and the brightness are left unset on purpose; they must
  // be written as null, not dropped from the object.
  hidden.sun_alt_at_peak_deg = -30.0;
  hidden.track = {{0.0, 0.0, 338.0, false}};
  return {seen, hidden};
}

TEST(SightingsJson, SortedKeysRoundingAndNulls) {
  const core::TleEntry iss = iss_entry();
  SightingQuery q;
  // Altitudes, magnitude and sun altitude keep one decimal, track angles two, and the duration is
  // rounded to a whole second but still written with a decimal: 45.25 gives 45.3, 312.5 gives
  // 313.0 and 359.4999 gives 359.0.
  const std::string seen =
      R"j({"brightest_magnitude":-2.4,"duration_s":313.0,"peak_alt_deg":45.3,"peak_dir":"NE",)j"
      R"j("peak_utc":"2025-03-01T04:09:00Z","rise_dir":"N","rise_utc":"2025-03-01T04:05:06Z",)j"
      R"j("set_dir":"NW","set_utc":"2025-03-01T04:10:18Z","sun_alt_deg":-8.0,)j"
      R"j("track":[[0.0,0.0,0.0,false],[10.0,1.24,12.5,true],[312.5,0.0,337.9,true]],)j"
      R"j("visible":true,"visible_end_utc":"2025-03-01T04:10:00Z","visible_peak_alt_deg":45.3,)j"
      R"j("visible_start_utc":"2025-03-01T04:06:00Z"})j";
  const std::string hidden =
      R"j({"brightest_magnitude":null,"duration_s":359.0,"peak_alt_deg":10.0,"peak_dir":"S",)j"
      R"j("peak_utc":"2025-03-01T05:03:00Z","rise_dir":"N","rise_utc":"2025-03-01T05:00:00Z",)j"
      R"j("set_dir":"E","set_utc":"2025-03-01T05:06:00Z","sun_alt_deg":-30.0,)j"
      R"j("track":[[0.0,0.0,338.0,false]],"visible":false,"visible_end_utc":null,)j"
      R"j("visible_peak_alt_deg":null,"visible_start_utc":null})j";
  const std::string head =
      R"j({"days":14.0,"element_age_days":0.48,"epoch_utc":"2008-09-20T12:25:40Z",)j"
      R"j("min_alt_deg":10.0,"name":"ISS (ZARYA)","norad_id":25544,"observer":"Atlanta, GA",)j"
      R"j("sightings":[)j";
  EXPECT_EQ(sightings_json(q, "Atlanta, GA", iss, -1.8, 2454730.5, two_sightings()),
            head + seen + "," + hidden + R"j(],"standard_magnitude":-1.8,"sun_alt_deg":-6.0})j");

  // The filter is applied while writing: the same two sightings go in and the hidden one is left
  // out. The missing standard magnitude becomes null without touching the sighting's own
  // brightness.
  q.visible_only = true;
  EXPECT_EQ(sightings_json(q, "Atlanta, GA", iss, std::nullopt, 2454730.5, two_sightings()),
            head + seen + R"j(],"standard_magnitude":null,"sun_alt_deg":-6.0})j");
  EXPECT_EQ(sightings_json(q, "Atlanta, GA", iss, std::nullopt, 2454730.5, {}),
            head + R"j(],"standard_magnitude":null,"sun_alt_deg":-6.0})j");
}

TEST(SightingsResponse, PassMembersAreThoseOfThePassEndpoint) {
  core::InlineRunner runner;
  const core::Observer observer = core::default_observer();
  const std::vector<core::TleEntry> entries = {iss_entry()};
  // Every request below sees this same instant. With a moving clock the two endpoints would search
  // different time windows and their passes could not be compared.
  const UtcClock clock = [] { return core::fixtures::instant_of_jd(2454730.5); };
  const StandardMagnitudes magnitudes({{25544, -1.8}});

  const Response missing =
      sightings_response("Hubble", SightingQuery{}, entries, observer, magnitudes, clock, runner);
  EXPECT_EQ(missing.status, http::status::not_found);
  EXPECT_EQ(body_text(missing), R"j({"error":"'Hubble' not found"})j");

  // visible_only stays false here, so hidden passes are listed too and the counts of the two
  // endpoints can match.
  SightingQuery q;
  q.pass.days = 5.0;
  const Response r = sightings_response("25544", q, entries, observer, magnitudes, clock, runner);
  ASSERT_EQ(r.status, http::status::ok);
  EXPECT_EQ(r.headers[http::field::content_type], "application/json");
  const Json body = Json::parse(body_text(r));
  EXPECT_EQ(body["norad_id"], 25544);
  EXPECT_EQ(body["standard_magnitude"], -1.8);
  EXPECT_EQ(body["observer"], "Atlanta, GA");

  // This request names the satellite by text and the one above by number; both lead to the single
  // entry.
  const Json passes = Json::parse(
      body_text(passes_response("ISS", q.pass, entries, observer, clock, runner)))["passes"];
  const Json& sightings = body["sightings"];
  ASSERT_EQ(sightings.size(), passes.size());
  // Guards against an empty search, for which the loop below would succeed without comparing
  // anything.
  ASSERT_GE(sightings.size(), 5u);
  int visible = 0;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    // Walks the pass's keys, so a sighting may carry more members but must repeat each pass member
    // with the same value.
    for (const auto& [key, value] : passes[i].items()) EXPECT_EQ(sightings[i][key], value) << key;
    visible += sightings[i]["visible"].get<bool>();
    // With a known standard magnitude, brightness is a number exactly when the sighting is
    // visible.
    EXPECT_EQ(sightings[i]["brightest_magnitude"].is_number(), sightings[i]["visible"].get<bool>());
  }
  // The filtered checks that follow would prove nothing if no pass were visible.
  ASSERT_GE(visible, 1);

  q.visible_only = true;
  const Json only = Json::parse(
      body_text(sightings_response("ISS", q, entries, observer, magnitudes, clock, runner)));
  EXPECT_EQ(only["sightings"].size(), static_cast<std::size_t>(visible));
  for (const Json& s : only["sightings"]) EXPECT_TRUE(s["visible"].get<bool>());

  // Unknown standard magnitude: the same sightings, no brightness anywhere.
  const Json unknown = Json::parse(body_text(
      sightings_response("ISS", q, entries, observer, StandardMagnitudes{}, clock, runner)));
  EXPECT_TRUE(unknown["standard_magnitude"].is_null());
  ASSERT_EQ(unknown["sightings"].size(), static_cast<std::size_t>(visible));
  for (const Json& s : unknown["sightings"]) EXPECT_TRUE(s["brightest_magnitude"].is_null());
}

TEST(SatellitesJson, SortedByNameBytesWithListOrderOnTies) {
  // Sorting goes by raw bytes, so capitals come before small letters and the two-byte É last: I
  // (0x49), Z (0x5A), a (0x61), 0xC3. The two Zeta entries keep their list order, 2 before 4.
  std::vector<core::TleEntry> entries = {numbered("alpha", 1), numbered("Zeta", 2),
                                         numbered("\xC3\x89toile", 3), numbered("Zeta", 4),
                                         numbered("ISS (ZARYA)", 25544)};
  // Moves one epoch to 00:25:40 the next day, after the instant asked for: 0.482 - 0.5 = -0.018,
  // written as -0.02.
  entries[1].elements.epoch_utc += std::chrono::hours(12);
  const StandardMagnitudes magnitudes({{25544, -1.8}});
  const Json list = Json::parse(satellites_json(entries, magnitudes, 2454730.5));
  ASSERT_EQ(list.size(), entries.size());
  const std::vector<std::uint64_t> order{25544, 2, 4, 1, 3};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(list[i]["norad_id"], order[i]) << i;

  // Names alike in their first 16 bytes and beyond, a prefix of another, with a NUL byte.
  const std::vector<core::TleEntry> alike = {
      numbered("STARLINK-30000-B", 1), numbered("STARLINK-30000-A2", 2),
      numbered("STARLINK-30000-A", 3), numbered(std::string("STARLINK\0", 9), 4),
      numbered("STARLINK", 5),         numbered("STARLINK-30000-A", 6)};
  const Json sorted = Json::parse(satellites_json(alike, magnitudes, 2454730.5));
  // The bare STARLINK precedes the same name with a NUL, which precedes those going on with a
  // hyphen. Entries 3 and 6 share one 16-byte name and keep list order; 2 extends that name by one
  // byte, and 1 differs in its sixteenth.
  const std::vector<std::uint64_t> alike_order{5, 4, 3, 6, 2, 1};
  for (std::size_t i = 0; i < alike_order.size(); ++i)
    EXPECT_EQ(sorted[i]["norad_id"], alike_order[i]) << i;
  // Parsing and dumping sorts the keys by itself, so this comparison proves the values but not the
  // order in the original text.
  EXPECT_EQ(
      list[0].dump(),
      R"j({"element_age_days":0.48,"epoch_utc":"2008-09-20T12:25:40Z","groups":[],"name":"ISS (ZARYA)","norad_id":25544,"standard_magnitude":-1.8})j");
  EXPECT_EQ(list[1]["epoch_utc"], "2008-09-21T00:25:40Z");
  EXPECT_EQ(list[1]["element_age_days"], -0.02);
  EXPECT_TRUE(list[1]["standard_magnitude"].is_null());
  // The text itself keeps the key order and the number rules.
  EXPECT_EQ(satellites_json({}, magnitudes, 2454730.5), "[]");
  // The raw text is compared this time. The instant is one day later than above, so the age grows
  // from 0.48 to 1.48.
  EXPECT_EQ(
      satellites_json(std::span(entries).first(1), magnitudes, 2454731.5),
      R"j([{"element_age_days":1.48,"epoch_utc":"2008-09-20T12:25:40Z","groups":[],"name":"alpha","norad_id":1,"standard_magnitude":null}])j");
}

}  // namespace
}  // namespace orvane::app
