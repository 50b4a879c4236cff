// The list of every visible pass of the night: its window, its merge and filters, its
// agreement with the one-satellite sightings, and where its magnitudes come from.
#include "api/tonight.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "backend/user_magnitudes.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/bodies.hpp"
#include "orvane/core/ephemeris.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/time.hpp"
#include "test_backend.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;
using core::fixtures::instant_of_jd;
using core::fixtures::iss_entry;

// The body is a variant, so an answer that holds something other than a string throws here and
// fails the test.
std::string body_text(const Response& r) { return std::get<std::string>(r.body); }

// Copies the fixture ISS and changes its number and its place along the orbit, so the copies share
// one orbital plane. A shift of 345 degrees leaves a copy 15 degrees short of the original, 1/24
// of a turn, or just under four minutes of a low orbit. The shifts must not be negative, as fmod
// keeps the sign of the sum.
core::TleEntry variant_of_iss(std::string name, std::uint64_t number, double anomaly_shift_deg) {
  core::TleEntry e = iss_entry(std::move(name));
  e.elements.catalog_number = number;
  e.elements.mean_anomaly_deg = std::fmod(e.elements.mean_anomaly_deg + anomaly_shift_deg, 360.0);
  return e;
}

// Starts from the default observer so that fields not set here still hold usable values. The
// latitude lies north of the Arctic circle, which gives the tests a night without darkness.
core::Observer tromso() {
  core::Observer o = core::default_observer();
  o.name = "Tromso";
  o.latitude_deg = 69.65;
  o.longitude_deg = 18.96;
  o.elevation_m = 0.0;
  return o;
}

// Pass only texts that parse: the expectation names a bad one but does not return, since a fatal
// assertion cannot be used in a function that returns a value.
double jd_of(const std::string& utc) {
  const auto read = core::read_utc_instant(utc);
  EXPECT_TRUE(read) << utc;
  return *core::julian_date_of(*read);
}

TEST(TonightWindow, EndsWhenTheSkyNextGetsLight) {
  const core::Observer atlanta = core::default_observer();
  struct Case {
    const char* what;
    core::Observer observer;
    const char* from;
    std::optional<double> hours;
    double sun_alt;
    bool dark;
    double min_hours, max_hours;  // the window's length
  };
  const Case cases[] = {
      // Morning in Atlanta: through the day and the evening, to the next morning's twilight.
      {"day start", atlanta, "2008-09-20T12:00:00Z", std::nullopt, -6.0, true, 21.5, 23.5},
      // Two hours after midnight: what is left of the night.
      {"night start", atlanta, "2008-09-20T06:00:00Z", std::nullopt, -6.0, true, 4.5, 5.5},
      // A darker limit ends the night sooner.
      {"astronomical", atlanta, "2008-09-20T06:00:00Z", std::nullopt, -18.0, true, 3.5, 4.5},
      {"hours given", atlanta, "2008-09-20T12:00:00Z", 3.0, -6.0, false, 3.0, 3.0},
      {"hours into the dusk", atlanta, "2008-09-20T22:00:00Z", 3.0, -6.0, true, 3.0, 3.0},
      // Midsummer above the Arctic circle: never dark, the whole 240 hours and nothing in them.
      {"midnight sun", tromso(), "2026-06-21T00:00:00Z", std::nullopt, -6.0, false, 240.0, 240.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double from = jd_of(c.from);
    const auto found = tonight_window(c.observer, from, c.hours, c.sun_alt);
    ASSERT_TRUE(found);
    const TonightWindow& w = *found;
    EXPECT_EQ(w.dark, c.dark);
    EXPECT_EQ(w.from_jd, from);
    const double hours = (w.to_jd - w.from_jd) * 24.0;
    EXPECT_GE(hours, c.min_hours - 1e-6);
    EXPECT_LE(hours, c.max_hours + 1e-6);
    if (c.dark && !c.hours) {
      // The end is where the Sun climbs through the limit: the accurate Sun, seen from here,
      // computed afresh at each instant.
      const auto sun_alt = [&](double jd) {
        const auto sun = core::apparent_earth_fixed_km(core::Body::sun, jd);
        EXPECT_TRUE(sun);
        const core::ObserverFrame frame = core::observer_frame(c.observer);
        return core::altitude_deg(core::topocentric(frame, sun->x, sun->y, sun->z));
      };
      EXPECT_LE(sun_alt(w.to_jd - 2.0 / 86400.0), c.sun_alt);
      EXPECT_GT(sun_alt(w.to_jd + 2.0 / 86400.0), c.sun_alt);
    }
  }
}

TEST(TonightQuery, DefaultsClampsAndRefusals) {
  // This Julian date is 2008-09-21T00:00:00Z, which is also the start expected when the query has
  // no utc.
  const UtcInstant now = instant_of_jd(2454730.5);
  const auto ok = read_tonight_query("", now);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->hours);
  EXPECT_FALSE(ok->max_mag);
  EXPECT_EQ(ok->limit, 200u);
  EXPECT_EQ(ok->from, now);
  EXPECT_EQ(ok->sightings.sun_alt_deg, -6.0);
  EXPECT_EQ(ok->sightings.pass.min_peak_alt_deg, 10.0);

  struct Case {
    const char* query;
    bool accepted;
    double hours;  // when accepted and given
    // Compared for accepted rows only; refused rows carry zeros as fillers.
    std::size_t limit;
  };
  // Finite numbers out of range are clamped: hours to 1..240, so 0.1 becomes 1, and limit to
  // 1..2000, so 0 becomes 1. Text that is no number, a fractional limit, nan and inf are refused
  // instead, and so is a repeated field, even when both values agree.
  const Case cases[] = {
      {"hours=6&limit=10&max_mag=3.5", true, 6.0, 10},
      {"hours=0.1&limit=0", true, 1.0, 1},
      {"hours=1e9&limit=1e9", true, 240.0, 2000},
      {"limit=2.5", false, 0, 0},
      {"limit=abc", false, 0, 0},
      {"max_mag=nan", false, 0, 0},
      {"hours=inf", false, 0, 0},
      {"hours=1&hours=2", false, 0, 0},
      {"max_mag=1&max_mag=1", false, 0, 0},
      {"min_alt=x", false, 0, 0},
      {"sun_alt=x", false, 0, 0},
      {"utc=yesterday", false, 0, 0},
      {"utc=2008-09-20T12:00:00Z&utc=2008-09-20T12:00:00Z", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto q = read_tonight_query(c.query, now);
    EXPECT_EQ(q.has_value(), c.accepted);
    if (!q) {
      EXPECT_EQ(q.error().status, http::status::bad_request);
      EXPECT_FALSE(q.error().reason.empty());
      // A refused query holds no value, so the checks below must not touch it.
      continue;
    }
    if (q->hours) {
      EXPECT_EQ(*q->hours, c.hours);
    }
    EXPECT_EQ(q->limit, c.limit);
  }
  const auto at = read_tonight_query("utc=2008-09-21T01:00:00Z", now);
  ASSERT_TRUE(at);
  // The start comes from the utc field and not from the present: 01:00Z is one hour after the
  // midnight passed as now.
  EXPECT_EQ(at->from, instant_of_jd(2454730.5) + std::chrono::hours(1));
}

// Hand-made sightings, so every case shows its filter alone.
core::Sighting seen(double start_jd, std::optional<double> magnitude, bool visible = true) {
  core::Sighting s;
  // The pass encloses its visible span: it rises 0.001 day (about 86 s) before the start and sets
  // 0.001 day after the end.
  s.pass.rise_jd = start_jd - 0.001;
  s.pass.set_jd = start_jd + 0.004;
  s.visible = visible;
  s.visible_start_jd = start_jd;
  s.visible_end_jd = start_jd + 0.003;
  s.brightest_magnitude = magnitude;
  return s;
}

// The entries, magnitudes and found lists are parallel: index i means the same satellite in all
// three, so a change to one needs the same change in the others. Identical elements are fine here,
// because the sightings are handed in and nothing is propagated.
TEST(TonightJson, MergeSortAndFilters) {
  const double t0 = 2454730.5;
  const std::vector<core::TleEntry> entries = {variant_of_iss("KNOWN", 1, 0),
                                               variant_of_iss("ESTIMATED", 2, 0),
                                               variant_of_iss("UNKNOWN", 3, 0)};
  // These choices supply the magnitude_kind of each row. The brightness that max_mag judges is
  // carried by the sightings themselves.
  const std::vector<std::optional<MagnitudeChoice>> magnitudes = {
      MagnitudeChoice{-1.8, MagnitudeKind::known}, MagnitudeChoice{4.0, MagnitudeKind::estimated},
      std::nullopt};
  // Spans that interleave between the satellites; the first list holds them out of order.
  const std::vector<std::vector<core::Sighting>> found = {
      {seen(t0 + 0.30, 2.04), seen(t0 + 0.10, -1.0), seen(t0 + 0.50, 1.0, false)},
      {seen(t0 + 0.20, 2.06), seen(t0 + 0.40, 3.5)},
      {seen(t0 + 0.25, std::nullopt), seen(t0 + 0.45, std::nullopt)},
  };
  // The window ends between 0.40 and 0.45: the last span starts too late.
  const TonightWindow window{t0, t0 + 0.42, true};
  struct Case {
    const char* what;
    std::optional<double> max_mag;
    std::size_t limit;
    // The satellites expected, in order of visible start.
    std::vector<std::string> names;
  };
  // Of the seven sightings, five remain without a filter, starting at 0.10, 0.20, 0.25, 0.30 and
  // 0.40 days. The one at 0.45 starts after the window, and the one at 0.50 is both too late and
  // not visible. The limit keeps the earliest rows and counts after the filter: with max_mag 4 and
  // limit 3, UNKNOWN at 0.25 takes no place, so KNOWN at 0.30 comes third.
  const Case cases[] = {
      {"all", std::nullopt, 200, {"KNOWN", "ESTIMATED", "UNKNOWN", "KNOWN", "ESTIMATED"}},
      // 2.04 is written 2.0 and passes; 2.06 is written 2.1 and does not; no magnitude never.
      {"brighter than 2", 2.0, 200, {"KNOWN", "KNOWN"}},
      {"brighter than 4", 4.0, 200, {"KNOWN", "ESTIMATED", "KNOWN", "ESTIMATED"}},
      {"brighter than -5", -5.0, 200, {}},
      {"limit", std::nullopt, 2, {"KNOWN", "ESTIMATED"}},
      {"limit after the filter", 4.0, 3, {"KNOWN", "ESTIMATED", "KNOWN"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TonightQuery q{};
    q.max_mag = c.max_mag;
    q.limit = c.limit;
    const Json body = Json::parse(tonight_json(q, window, entries, magnitudes, found));
    std::vector<std::string> names;
    for (const Json& s : body["sightings"]) names.push_back(s["name"]);
    EXPECT_EQ(names, c.names);
    double last = 0.0;
    for (const Json& s : body["sightings"]) {
      // The order is checked on the written times, which is what a client sees. Equal starts are
      // allowed.
      const double start = jd_of(s["visible_start_utc"]);
      EXPECT_GE(start, last);
      last = start;
      const std::uint64_t n = s["norad_id"];
      if (n == 1) {
        EXPECT_EQ(s["magnitude_kind"], "known");
      }
      if (n == 2) {
        EXPECT_EQ(s["magnitude_kind"], "estimated");
      }
      if (n == 3) {
        EXPECT_TRUE(s["magnitude_kind"].is_null());
      }
    }
  }
  // A query left at its defaults, to see which settings the answer reports back.
  TonightQuery q{};
  q.from = instant_of_jd(t0);
  const Json body = Json::parse(tonight_json(q, window, entries, magnitudes, found));
  EXPECT_EQ(body["from_utc"], "2008-09-21T00:00:00Z");
  // The end is the window's own, not the last sighting's: 0.42 days after midnight is 10:04:48Z.
  EXPECT_EQ(body["to_utc"], core::format_utc_seconds(window.to_jd));
  EXPECT_EQ(body["sun_alt_deg"], -6.0);
  EXPECT_EQ(body["min_alt_deg"], 10.0);
}

// Everything the list says of a satellite is what the one-satellite sightings say of it.
class TonightAgainstOneSatellite : public ::testing::Test {
 protected:
  // Two ISS-like satellites a few minutes apart (their spans interleave with each other's
  // passes), one with an estimate from its size and one without any magnitude, and one whose
  // elements the orbit model refuses.
  std::vector<core::TleEntry> entries = [] {
    std::vector<core::TleEntry> v = {iss_entry(), variant_of_iss("ISS TWIN", 90001, 345.0),
                                     variant_of_iss("NO SIZE", 90002, 180.0),
                                     variant_of_iss("BROKEN", 90003, 0.0)};
    // An eccentricity of 1 or more is no closed orbit, so this entry cannot be propagated.
    v[3].elements.eccentricity = 1.5;
    return v;
  }();
  // The magnitude of each satellite follows from these two tables: 25544 is known, 90001 gets an
  // estimate from its size of 10.0, 90002 is listed without a size, and 90003 is in neither.
  StandardMagnitudes known{{{25544, -1.8}}};
  SatcatTable catalogue{{{90001, 10.0}, {90002, std::nullopt}}, {}, {}};
  // A test may replace the observer before it asks for the list. The fixture is built anew for
  // each test, so the change does not carry over.
  core::Observer observer = core::default_observer();

  // Passing from as the present makes it the start of the list, as long as extra has no utc field.
  Json tonight(UtcInstant from, std::string extra = {}) {
    core::InlineRunner runner;
    auto q = read_tonight_query(extra, from);
    EXPECT_TRUE(q);
    return Json::parse(
        body_text(tonight_response(*q, entries, observer, known, catalogue, runner)));
  }
  // The visible sightings of one satellite as its own endpoint gives them from `from`.
  Json one(const core::TleEntry& e, UtcInstant from) {
    core::InlineRunner runner;
    // The clock stands at the same instant as the start of the list, so both searches begin
    // together.
    const UtcClock clock = [from] { return from; };
    SightingQuery q;
    // Two days reach past the end of the night, so the comparison can cut this list at the
    // window's end without missing anything.
    q.pass.days = 2.0;
    q.visible_only = true;
    // This endpoint is given a table of magnitudes and no catalogue. The twin's estimate is
    // therefore entered as if it were a known value, so that both answers compute brightness from
    // the same number.
    StandardMagnitudes m = known;
    if (e.elements.catalog_number == 90001)
      m = StandardMagnitudes({{90001, *standard_magnitude_from_rcs(10.0)}});
    const std::vector<core::TleEntry> list = {e};
    return Json::parse(body_text(sightings_response(std::to_string(e.elements.catalog_number), q,
                                                    list, observer, m, clock, runner)));
  }
  // Compares both answers satellite by satellite, then checks that nothing in the merged list is
  // left over. The instant must be the one the merged list was asked for.
  void expect_same(const Json& all, UtcInstant from) {
    const double to = jd_of(all["to_utc"]);
    std::size_t matched = 0;
    for (const core::TleEntry& e : entries) {
      SCOPED_TRACE(e.name);
      std::vector<Json> mine;
      for (const Json& s : all["sightings"])
        if (s["norad_id"] == e.elements.catalog_number) mine.push_back(s);
      std::vector<Json> theirs;
      const Json own = one(e, from);
      for (const Json& s : own["sightings"])
        if (jd_of(s["visible_start_utc"]) < to) theirs.push_back(s);
      // Equal counts are needed before indexing both lists. A failure here leaves this helper, not
      // the calling test.
      ASSERT_EQ(mine.size(), theirs.size());
      for (std::size_t i = 0; i < mine.size(); ++i) {
        // The loop runs over the fields of the one-satellite row, so the merged row may carry
        // more, such as the name checked next, but may not lack or change a field.
        for (const auto& [key, value] : theirs[i].items()) EXPECT_EQ(mine[i][key], value) << key;
        EXPECT_EQ(mine[i]["name"], e.name);
        EXPECT_TRUE(mine[i]["ends_in_shadow"].is_boolean());
      }
      matched += mine.size();
    }
    // Catches rows that belong to none of the satellites, which the loop above would pass over.
    EXPECT_EQ(matched, all["sightings"].size());
  }
};

TEST_F(TonightAgainstOneSatellite, SameSightingsMergedInTimeOrder) {
  const UtcInstant from = instant_of_jd(2454730.5);
  const Json all = tonight(from);
  // An empty or very short list would let the comparison and the order check pass without proving
  // much.
  ASSERT_GE(all["sightings"].size(), 3u);
  expect_same(all, from);
  std::set<std::string> names;
  std::set<std::string> kinds;
  double last = 0.0;
  for (const Json& s : all["sightings"]) {
    names.insert(s["name"]);
    kinds.insert(s["magnitude_kind"].is_null() ? "null" : s["magnitude_kind"].get<std::string>());
    const double start = jd_of(s["visible_start_utc"]);
    EXPECT_GE(start, last);
    last = start;
    EXPECT_TRUE(s["visible"].get<bool>());
  }
  // Refused elements cost just that satellite its rows; the others are still listed.
  EXPECT_FALSE(names.contains("BROKEN"));
  EXPECT_TRUE(names.contains("ISS (ZARYA)"));
  EXPECT_TRUE(names.contains("ISS TWIN"));
  // Known, estimated and none, each where it belongs.
  for (const Json& s : all["sightings"]) {
    const std::string name = s["name"];
    if (name == "ISS (ZARYA)") {
      EXPECT_EQ(s["magnitude_kind"], "known");
    }
    if (name == "ISS TWIN") {
      EXPECT_EQ(s["magnitude_kind"], "estimated");
    }
    if (name == "NO SIZE") {
      EXPECT_TRUE(s["magnitude_kind"].is_null());
      EXPECT_TRUE(s["brightest_magnitude"].is_null());
    }
  }
  // max_mag keeps only what has a magnitude.
  const Json bright = tonight(from, "max_mag=10");
  for (const Json& s : bright["sightings"]) EXPECT_TRUE(s["brightest_magnitude"].is_number());
  // The limit of 10 is very faint, so the rows lost are the ones without a magnitude. This needs
  // at least one such row in the full list.
  EXPECT_LT(bright["sightings"].size(), all["sightings"].size());
}

// Only the rows shown are worked out in full: a cut list is the head of the whole one, and
// says how many there were.
TEST_F(TonightAgainstOneSatellite, CutListIsTheHeadOfTheWholeList) {
  const UtcInstant from = instant_of_jd(2454730.5);
  for (const std::string hours : {"", "hours=30&"}) {
    SCOPED_TRACE(hours);
    const Json all = tonight(from, hours);
    ASSERT_GE(all["sightings"].size(), 3u);
    EXPECT_FALSE(all.contains("truncated"));
    expect_same(all, from);
    for (const std::size_t limit : {1u, 2u}) {
      const Json cut = tonight(from, hours + "limit=" + std::to_string(limit));
      ASSERT_EQ(cut["sightings"].size(), limit);
      for (std::size_t i = 0; i < limit; ++i) EXPECT_EQ(cut["sightings"][i], all["sightings"][i]);
      EXPECT_EQ(cut["total"], all["sightings"].size());
      EXPECT_EQ(cut["truncated"], true);
    }
  }
}

TEST_F(TonightAgainstOneSatellite, PassUnderWayAtTheStart) {
  const Json first = tonight(instant_of_jd(2454730.5));
  ASSERT_FALSE(first["sightings"].empty());
  const Json& pass = first["sightings"][0];
  // Half a minute into its visible stretch: still listed, and as its own endpoint lists it.
  const double during = jd_of(pass["visible_start_utc"]) + 30.0 / 86400.0;
  // If the stretch were shorter than the half minute, the new start would lie beyond it and the
  // test would prove nothing.
  ASSERT_LT(during, jd_of(pass["visible_end_utc"]));
  const UtcInstant from = instant_of_jd(during);
  const Json all = tonight(from);
  ASSERT_FALSE(all["sightings"].empty());
  EXPECT_EQ(all["sightings"][0]["name"], pass["name"]);
  // The rise lies before the start of the window, so the search has to look back beyond it. The
  // comparison below then requires the pass to be whole, with its true start, and not clipped to
  // the window.
  EXPECT_LE(jd_of(all["sightings"][0]["rise_utc"]), during);
  expect_same(all, from);
}

TEST_F(TonightAgainstOneSatellite, NeverDarkAnswersTheWindowAndNothing) {
  observer = tromso();
  const UtcInstant from = instant_of_jd(jd_of("2026-06-21T00:00:00Z"));
  const Json all = tonight(from);
  // The list is present and empty, not null or left out.
  EXPECT_EQ(all["sightings"], Json::array());
  EXPECT_EQ(all["from_utc"], "2026-06-21T00:00:00Z");
  // Ten days after the start, which is the full 240 hours.
  EXPECT_EQ(all["to_utc"], "2026-07-01T00:00:00Z");
}

TEST(Magnitudes, EstimateFromRadarCrossSection) {
  struct Case {
    double rcs;
    std::optional<double> want;
  };
  // The four sizes follow 7.93 - 2.5 * log10(rcs), so ten times the size is 2.5 magnitudes
  // brighter: 10.0 gives 5.43. Zero and negative sizes have no usable logarithm, and nan and
  // infinity give no estimate either.
  const Case cases[] = {
      {1.0, 7.93},
      {10.0, 5.43},
      {100.0, 2.93},
      {0.01, 12.93},
      {0.0, std::nullopt},
      {-3.0, std::nullopt},
      {std::nan(""), std::nullopt},
      {INFINITY, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rcs);
    const auto m = standard_magnitude_from_rcs(c.rcs);
    // Stops before the dereferences below when just one side has a value.
    ASSERT_EQ(m.has_value(), c.want.has_value());
    if (m) {
      EXPECT_NEAR(*m, *c.want, 1e-9);
    }
  }
}

TEST(Magnitudes, UserFileThenShippedTableThenEstimate) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("orvane-magnitudes-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](std::string_view text) {
    std::ofstream(dir / "standard_magnitudes.json", std::ios::binary | std::ios::trunc) << text;
  };
  const StandardMagnitudes shipped({{25544, -1.8}, {20580, 2.2}});

  write(R"({"25544": -1.3, "43013": 4.0})");
  const StandardMagnitudes known = load_user_standard_magnitudes(dir).over(shipped);
  struct Case {
    std::uint64_t number;
    std::optional<double> rcs;
    std::optional<double> want;
    std::optional<MagnitudeKind> kind;
  };
  const Case cases[] = {
      {25544, 400.0, -1.3, MagnitudeKind::known},  // the user's value wins over both
      {20580, 1.0, 2.2, MagnitudeKind::known},     // the shipped table over the size
      {43013, std::nullopt, 4.0, MagnitudeKind::known},
      {90001, 10.0, 5.43, MagnitudeKind::estimated},
      {90002, std::nullopt, std::nullopt, std::nullopt},  // no size known
      {90003, 0.0, std::nullopt, std::nullopt},           // a size that is no size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const auto m = choose_magnitude(known.find(c.number), c.rcs);
    ASSERT_EQ(m.has_value(), c.want.has_value());
    if (!m) continue;
    EXPECT_NEAR(m->standard_magnitude, *c.want, 1e-9);
    EXPECT_EQ(m->kind, *c.kind);
  }

  // A bad file is logged and counts as none: the shipped table stands.
  testing::LogCapture::instance().clear();
  write(R"({"25544": "bright"})");
  const StandardMagnitudes after_bad = load_user_standard_magnitudes(dir).over(shipped);
  EXPECT_EQ(after_bad.find(25544), -1.8);
  bool logged = false;
  for (const auto& line : testing::LogCapture::instance().lines())
    logged |= line.find("standard magnitudes refused") != std::string::npos;
  EXPECT_TRUE(logged);
  // Only a regular file within the size limit is read: a FIFO is refused without waiting for a
  // writer, and a good table made too large is refused whole.
  const auto file = dir / "standard_magnitudes.json";
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(load_user_standard_magnitudes(dir).size(), 0u);
  std::filesystem::remove(file);
  write(R"({"25544": -1.3)" + std::string(max_user_magnitudes_bytes, ' ') + "}");
  EXPECT_EQ(load_user_standard_magnitudes(dir).size(), 0u);
  // No folder, or no file in it: nothing.
  EXPECT_EQ(load_user_standard_magnitudes(std::nullopt).size(), 0u);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(load_user_standard_magnitudes(dir).size(), 0u);
}

}  // namespace
}  // namespace orvane::app
