/*
 * Holds the night almanac, the dark-stretch search and the Moon's phase names to their expected
 * results. The table of nights is the main reference: each row gives a place and an instant, and
 * night_almanac must return its events, planets and lit fraction. expect_instant compares the
 * almanac's instants with the table, an absent event counting as a result in its own right.
 * dark_stretch is then checked against night_almanac itself rather than the table, so a fault
 * common to both shows only in the almanac tests.
 */
#include "orvane/core/night.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

double jd_of(const char* utc) {
  const auto t = read_utc_instant(utc);
  EXPECT_TRUE(t) << utc;
  return *julian_date_of(*t);
}

// Finds an almanac field by the name the table uses. An unknown name is recorded as a failure as
// well as giving nullopt, because nullopt alone would satisfy a row that expects the event not to
// happen.
std::optional<double> event_of(const Night& n, std::string_view what) {
  if (what == "sunset") return n.sunset_jd;
  if (what == "civil_dusk") return n.civil_dusk_jd;
  if (what == "nautical_dusk") return n.nautical_dusk_jd;
  if (what == "astronomical_dusk") return n.astronomical_dusk_jd;
  if (what == "astronomical_dawn") return n.astronomical_dawn_jd;
  if (what == "nautical_dawn") return n.nautical_dawn_jd;
  if (what == "civil_dawn") return n.civil_dawn_jd;
  if (what == "sunrise") return n.sunrise_jd;
  if (what == "moonrise") return n.moonrise_jd;
  if (what == "moonset") return n.moonset_jd;
  ADD_FAILURE() << "no event " << what;
  return std::nullopt;
}

struct Event {
  const char* what;
  const char* utc;  // nullptr: does not happen
};
// up_at_dusk cannot be worked out from the two times, since a planet with neither is true in
// Tromso in June (Jupiter) and false in Helsinki (Mercury). Nor is the dusk the nautical one: in
// the Paris row Mercury counts as up but sets at 21:22:29, before nautical dusk at 21:41:17.
struct PlanetRow {
  const char* body;
  bool up_at_dusk;
  const char* rise_utc;
  const char* set_utc;
};
// asked_utc is the instant handed to the almanac, not the start of the night: Cape Town asks at
// 01:30 on 2 July and expects the sunset of 15:48:09 on 1 July. kind and darkest are separate, as
// Tromso in December shows: a polar night, with no sunset, that still gets as dark as night.
// darkest follows the deepest dusk reached, so Paris, with a nautical dusk but no astronomical
// one, is astronomical_twilight. The Moon's two events need not come in order: Atlanta's December
// moonset precedes its moonrise.
struct OracleNight {
  const char* place;
  double latitude_deg, longitude_deg, elevation_m;
  const char* asked_utc;
  const char* kind;
  const char* darkest;
  Event events[10];
  double moon_illuminated_fraction;
  PlanetRow planets[5];
};

// From tools/night_oracle.py: PyEphem (VSOP87, its own lunar theory, its own rising and
// setting search) under the same conventions of horizon, limb and refraction.
const OracleNight oracle_nights[] = {
    {"Atlanta, a December evening",
     33.749,
     -84.388,
     320.0,
     "2026-12-17T01:00:00Z",
     "normal",
     "night",
     {{"sunset", "2026-12-16T22:30:52Z"},
      {"civil_dusk", "2026-12-16T22:58:32Z"},
      {"nautical_dusk", "2026-12-16T23:29:43Z"},
      {"astronomical_dusk", "2026-12-17T00:00:08Z"},
      {"astronomical_dawn", "2026-12-17T11:06:56Z"},
      {"nautical_dawn", "2026-12-17T11:37:22Z"},
      {"civil_dawn", "2026-12-17T12:08:34Z"},
      {"sunrise", "2026-12-17T12:36:14Z"},
      {"moonrise", "2026-12-17T17:43:53Z"},
      {"moonset", "2026-12-17T05:33:16Z"}},
     0.4818,
     {{"Mercury", false, "2026-12-17T12:00:18Z", "2026-12-17T21:54:02Z"},
      {"Venus", false, "2026-12-17T08:56:48Z", "2026-12-17T19:56:48Z"},
      {"Mars", false, "2026-12-17T03:59:37Z", "2026-12-17T17:06:02Z"},
      {"Jupiter", false, "2026-12-17T03:13:15Z", "2026-12-17T16:29:36Z"},
      {"Saturn", true, "2026-12-16T18:24:10Z", "2026-12-17T06:32:09Z"}}},
    {"Atlanta, a June morning",
     33.749,
     -84.388,
     320.0,
     "2026-06-21T14:00:00Z",
     "normal",
     "night",
     {{"sunset", "2026-06-22T00:51:24Z"},
      {"civil_dusk", "2026-06-22T01:20:30Z"},
      {"nautical_dusk", "2026-06-22T01:56:18Z"},
      {"astronomical_dusk", "2026-06-22T02:35:30Z"},
      {"astronomical_dawn", "2026-06-22T08:43:34Z"},
      {"nautical_dawn", "2026-06-22T09:22:46Z"},
      {"civil_dawn", "2026-06-22T09:58:34Z"},
      {"sunrise", "2026-06-22T10:27:40Z"},
      {"moonrise", "2026-06-21T17:31:47Z"},
      {"moonset", "2026-06-22T05:36:11Z"}},
     0.4690,
     {{"Mercury", true, "2026-06-21T12:17:40Z", "2026-06-22T02:22:37Z"},
      {"Venus", true, "2026-06-21T13:29:25Z", "2026-06-22T03:26:37Z"},
      {"Mars", false, "2026-06-22T08:12:38Z", "2026-06-22T22:02:57Z"},
      {"Jupiter", true, "2026-06-21T12:37:45Z", "2026-06-22T02:40:29Z"},
      {"Saturn", false, "2026-06-22T06:18:32Z", "2026-06-22T18:39:35Z"}}},
    {"Paris at midsummer: no astronomical night",
     48.8566,
     2.3522,
     35.0,
     "2026-06-21T12:00:00Z",
     "normal",
     "astronomical_twilight",
     {{"sunset", "2026-06-21T19:57:52Z"},
      {"civil_dusk", "2026-06-21T20:40:32Z"},
      {"nautical_dusk", "2026-06-21T21:41:17Z"},
      {"astronomical_dusk", nullptr},
      {"astronomical_dawn", nullptr},
      {"nautical_dawn", "2026-06-22T02:03:46Z"},
      {"civil_dawn", "2026-06-22T03:04:31Z"},
      {"sunrise", "2026-06-22T03:47:11Z"},
      {"moonrise", "2026-06-22T12:42:23Z"},
      {"moonset", "2026-06-21T23:37:16Z"}},
     0.4604,
     {{"Mercury", true, "2026-06-21T05:44:00Z", "2026-06-21T21:22:29Z"},
      {"Venus", true, "2026-06-21T06:59:01Z", "2026-06-21T22:22:08Z"},
      {"Mars", false, "2026-06-22T01:46:18Z", "2026-06-22T16:56:10Z"},
      {"Jupiter", true, "2026-06-21T06:05:47Z", "2026-06-21T21:39:55Z"},
      {"Saturn", false, "2026-06-22T00:25:33Z", "2026-06-22T13:00:28Z"}}},
    {"Helsinki at midsummer: no nautical night",
     60.1699,
     24.9384,
     20.0,
     "2026-06-20T09:00:00Z",
     "normal",
     "nautical_twilight",
     {{"sunset", "2026-06-20T19:49:50Z"},
      {"civil_dusk", "2026-06-20T21:42:09Z"},
      {"nautical_dusk", nullptr},
      {"astronomical_dusk", nullptr},
      {"astronomical_dawn", nullptr},
      {"nautical_dawn", nullptr},
      {"civil_dawn", "2026-06-20T23:01:43Z"},
      {"sunrise", "2026-06-21T00:54:02Z"},
      {"moonrise", "2026-06-21T09:53:54Z"},
      {"moonset", "2026-06-20T22:00:22Z"}},
     0.3429,
     {{"Mercury", false, nullptr, nullptr},
      {"Venus", true, "2026-06-20T04:23:11Z", "2026-06-20T21:54:24Z"},
      {"Mars", false, nullptr, nullptr},
      {"Jupiter", false, nullptr, nullptr},
      {"Saturn", false, "2026-06-20T22:50:20Z", "2026-06-21T11:42:55Z"}}},
    {"Quito at the equinox",
     -0.1807,
     -78.4678,
     2850.0,
     "2026-09-22T20:00:00Z",
     "normal",
     "night",
     {{"sunset", "2026-09-22T23:09:45Z"},
      {"civil_dusk", "2026-09-22T23:30:25Z"},
      {"nautical_dusk", "2026-09-22T23:54:25Z"},
      {"astronomical_dusk", "2026-09-23T00:18:24Z"},
      {"astronomical_dawn", "2026-09-23T09:54:17Z"},
      {"nautical_dawn", "2026-09-23T10:18:17Z"},
      {"civil_dawn", "2026-09-23T10:42:16Z"},
      {"sunrise", "2026-09-23T11:02:56Z"},
      {"moonrise", "2026-09-22T20:13:47Z"},
      {"moonset", "2026-09-23T08:36:04Z"}},
     0.8470,
     {{"Mercury", true, "2026-09-22T12:14:06Z", "2026-09-23T00:19:34Z"},
      {"Venus", true, "2026-09-22T13:13:18Z", "2026-09-23T01:17:14Z"},
      {"Mars", false, "2026-09-23T07:00:38Z", "2026-09-23T19:04:13Z"},
      {"Jupiter", false, "2026-09-23T08:26:07Z", "2026-09-23T20:28:49Z"},
      {"Saturn", false, "2026-09-22T23:53:18Z", "2026-09-23T11:55:40Z"}}},
    {"Tromso in June: midnight sun",
     69.6492,
     18.9553,
     10.0,
     "2026-06-21T12:00:00Z",
     "midnight_sun",
     "day",
     {{"sunset", nullptr},
      {"civil_dusk", nullptr},
      {"nautical_dusk", nullptr},
      {"astronomical_dusk", nullptr},
      {"astronomical_dawn", nullptr},
      {"nautical_dawn", nullptr},
      {"civil_dawn", nullptr},
      {"sunrise", nullptr},
      {"moonrise", "2026-06-22T12:13:17Z"},
      {"moonset", "2026-06-21T22:13:39Z"}},
     0.4604,
     {{"Mercury", true, nullptr, nullptr},
      {"Venus", true, nullptr, "2026-06-22T01:07:42Z"},
      {"Mars", true, "2026-06-21T21:35:29Z", "2026-06-22T18:59:32Z"},
      {"Jupiter", true, nullptr, nullptr},
      {"Saturn", false, nullptr, nullptr}}},
    {"Tromso in December: polar night",
     69.6492,
     18.9553,
     10.0,
     "2026-12-17T12:00:00Z",
     "polar_night",
     "night",
     {{"sunset", nullptr},
      {"civil_dusk", "2026-12-17T12:52:50Z"},
      {"nautical_dusk", "2026-12-17T14:36:42Z"},
      {"astronomical_dusk", "2026-12-17T15:54:54Z"},
      {"astronomical_dawn", "2026-12-18T05:26:17Z"},
      {"nautical_dawn", "2026-12-18T06:44:34Z"},
      {"civil_dawn", "2026-12-18T08:28:42Z"},
      {"sunrise", nullptr},
      {"moonrise", "2026-12-18T10:04:49Z"},
      {"moonset", "2026-12-18T00:06:50Z"}},
     0.5285,
     {{"Mercury", false, nullptr, nullptr},
      {"Venus", false, "2026-12-18T03:46:46Z", "2026-12-18T11:18:41Z"},
      {"Mars", false, "2026-12-17T19:17:55Z", "2026-12-18T11:56:17Z"},
      {"Jupiter", false, "2026-12-17T18:08:57Z", "2026-12-18T11:41:34Z"},
      {"Saturn", true, "2026-12-17T11:17:21Z", "2026-12-17T23:46:42Z"}}},
    {"Sydney, a December afternoon",
     -33.8688,
     151.2093,
     50.0,
     "2026-12-17T06:00:00Z",
     "normal",
     "night",
     {{"sunset", "2026-12-17T09:03:10Z"},
      {"civil_dusk", "2026-12-17T09:32:18Z"},
      {"nautical_dusk", "2026-12-17T10:08:10Z"},
      {"astronomical_dusk", "2026-12-17T10:47:25Z"},
      {"astronomical_dawn", "2026-12-17T16:55:07Z"},
      {"nautical_dawn", "2026-12-17T17:34:23Z"},
      {"civil_dawn", "2026-12-17T18:10:14Z"},
      {"sunrise", "2026-12-17T18:39:23Z"},
      {"moonrise", "2026-12-18T02:43:03Z"},
      {"moonset", "2026-12-17T13:56:13Z"}},
     0.5030,
     {{"Mercury", false, "2026-12-17T18:04:50Z", "2026-12-18T08:27:27Z"},
      {"Venus", false, "2026-12-17T16:08:51Z", "2026-12-18T05:20:13Z"},
      {"Mars", false, "2026-12-17T13:18:40Z", "2026-12-18T00:20:21Z"},
      {"Jupiter", false, "2026-12-17T12:42:20Z", "2026-12-17T23:32:58Z"},
      {"Saturn", true, "2026-12-17T02:44:56Z", "2026-12-17T14:43:53Z"}}},
    {"Cape Town, a July night after midnight",
     -33.9249,
     18.4241,
     20.0,
     "2026-07-02T01:30:00Z",
     "normal",
     "night",
     {{"sunset", "2026-07-01T15:48:09Z"},
      {"civil_dusk", "2026-07-01T16:15:48Z"},
      {"nautical_dusk", "2026-07-01T16:46:59Z"},
      {"astronomical_dusk", "2026-07-01T17:17:24Z"},
      {"astronomical_dawn", "2026-07-02T04:23:04Z"},
      {"nautical_dawn", "2026-07-02T04:53:29Z"},
      {"civil_dawn", "2026-07-02T05:24:38Z"},
      {"sunrise", "2026-07-02T05:52:16Z"},
      {"moonrise", "2026-07-02T18:07:25Z"},
      {"moonset", "2026-07-02T07:39:46Z"}},
     0.9604,
     {{"Mercury", true, "2026-07-01T06:48:18Z", "2026-07-01T17:09:06Z"},
      {"Venus", true, "2026-07-01T08:25:27Z", "2026-07-01T19:01:11Z"},
      {"Mars", false, "2026-07-02T03:01:46Z", "2026-07-02T13:11:34Z"},
      {"Jupiter", true, "2026-07-01T07:14:16Z", "2026-07-01T17:22:21Z"},
      {"Saturn", false, "2026-07-01T23:08:47Z", "2026-07-02T10:54:01Z"}}},
    {"Reykjavik, a March dawn",
     64.1466,
     -21.9426,
     30.0,
     "2027-03-10T07:00:00Z",
     "normal",
     "night",
     {{"sunset", "2027-03-09T19:09:47Z"},
      {"civil_dusk", "2027-03-09T19:57:24Z"},
      {"nautical_dusk", "2027-03-09T20:53:19Z"},
      {"astronomical_dusk", "2027-03-09T21:53:02Z"},
      {"astronomical_dawn", "2027-03-10T05:22:09Z"},
      {"nautical_dawn", "2027-03-10T06:21:44Z"},
      {"civil_dawn", "2027-03-10T07:17:27Z"},
      {"sunrise", "2027-03-10T08:04:51Z"},
      {"moonrise", "2027-03-10T07:43:31Z"},
      {"moonset", "2027-03-10T23:08:09Z"}},
     0.0392,
     {{"Mercury", false, nullptr, nullptr},
      {"Venus", false, nullptr, nullptr},
      {"Mars", true, "2027-03-09T15:24:24Z", "2027-03-10T08:55:18Z"},
      {"Jupiter", true, "2027-03-09T15:11:30Z", "2027-03-10T08:17:09Z"},
      {"Saturn", true, "2027-03-09T08:41:45Z", "2027-03-09T21:47:54Z"}}},
};

// Almanacs print to the minute, which is what the user is promised; the two computations
// agree to some 3 s (the oracle's values are rounded to the second), so a fault worth a
// fraction of that minute (the Moon's semi-diameter, a wrong horizon) still shows.
constexpr double event_tolerance_s = 10.0;
// Near a quarter the lit fraction changes by about 0.1 a day, so 0.005 is roughly an hour of the
// Moon's motion.
constexpr double fraction_tolerance = 0.005;

// Compares one instant with the table, where a null expectation means the event must be absent. It
// returns void because ASSERT_TRUE leaves the function with a plain return, which also means a
// missing event ends only this call and the caller goes on to its next one.
void expect_instant(std::optional<double> got, const char* expected, const std::string& what) {
  if (!expected) {
    // The streamed message is evaluated only when the check fails, that is when got holds a value,
    // so the dereference never meets an empty optional.
    EXPECT_FALSE(got) << what << " should not happen, found " << format_utc_seconds(*got);
    return;
  }
  ASSERT_TRUE(got) << what << " should be " << expected;
  // Julian dates count days, so the difference is scaled to seconds before the tolerance applies.
  // A double near 2.46 million resolves about 40 microseconds of time, far finer than the 10 s
  // allowed.
  EXPECT_NEAR((*got - jd_of(expected)) * seconds_per_day, 0.0, event_tolerance_s)
      << what << " " << format_utc_seconds(*got) << " against " << expected;
}

TEST(NightAlmanac, AgreesWithTheIndependentComputationToTheMinute) {
  for (const OracleNight& o : oracle_nights) {
    SCOPED_TRACE(o.place);
    const Observer observer{"", o.latitude_deg, o.longitude_deg, o.elevation_m};
    const auto night = night_almanac(observer, jd_of(o.asked_utc));
    ASSERT_TRUE(night);
    EXPECT_EQ(night_kind_name(night->kind), o.kind);
    EXPECT_EQ(darkness_name(night->darkest), o.darkest);
    for (const Event& e : o.events) expect_instant(event_of(*night, e.what), e.utc, e.what);
    EXPECT_NEAR(night->moon_illuminated_fraction, o.moon_illuminated_fraction, fraction_tolerance);
    // Rows and results are paired by index, so the table has to list the planets in the almanac's
    // order; the body_name check below reports a mismatch by name, before the times are compared.
    for (std::size_t i = 0; i < std::size(o.planets); ++i) {
      const PlanetRow& want = o.planets[i];
      const NightPlanet& got = night->planets[i];
      const std::string body = want.body;
      EXPECT_EQ(body_name(got.body), body);
      EXPECT_EQ(got.up_at_dusk, want.up_at_dusk) << body;
      expect_instant(got.rise_jd, want.rise_utc, body + " rise");
      expect_instant(got.set_jd, want.set_utc, body + " set");
    }
  }
}

// Atlanta through one day: the afternoon asks for the coming night, the evening and the small
// hours for the night under way, the morning after sunrise for the next one.
TEST(NightAlmanac, TheNightUnderWayOrElseTheComingOne) {
  // The expected sunsets belong to the Atlanta of the table, so the test depends on
  // default_observer() standing there: at 15 degrees an hour, a shift of about 0.04 degrees of
  // longitude already uses up the 10 s tolerance.
  const Observer atlanta = default_observer();
  struct Case {
    const char* asked_utc;
    const char* sunset_utc;
  };
  // The instants sit close to the two points where the answer changes. 22:31:30 is 38 s after
  // sunset, and 12:30 and 12:40 lie on either side of the sunrise at 12:36:14; only the last one
  // moves on to the sunset of 17 December.
  const Case cases[] = {
      {"2026-12-16T20:00:00Z", "2026-12-16T22:30:52Z"},  // 15:00 local, Sun up
      {"2026-12-16T22:31:30Z", "2026-12-16T22:30:52Z"},  // just after sunset
      {"2026-12-17T01:00:00Z", "2026-12-16T22:30:52Z"},
      {"2026-12-17T12:30:00Z", "2026-12-16T22:30:52Z"},  // twilight, Sun still down
      {"2026-12-17T12:40:00Z", "2026-12-17T22:31:15Z"},  // just after sunrise (PyEphem)
  };
  for (const Case& c : cases) {
    const auto night = night_almanac(atlanta, jd_of(c.asked_utc));
    ASSERT_TRUE(night) << c.asked_utc;
    expect_instant(night->sunset_jd, c.sunset_utc, c.asked_utc);
    ASSERT_TRUE(night->sunrise_jd);
    // Whichever night is chosen, it must not be over yet: at 12:40 the sunrise of 12:36:14 has
    // passed, so the one returned has to be the next morning's.
    EXPECT_GT(*night->sunrise_jd, jd_of(c.asked_utc)) << c.asked_utc;
  }
}

// sun_lowest_jd has no entry in the table, so its place between astronomical dusk and dawn is what
// is tested of it here. The test needs a night on which every twilight happens, as in Atlanta in
// December; Paris at midsummer would stop at the missing astronomical dusk.
TEST(NightAlmanac, EventsComeInTheirOrderAroundTheSunsLowestPoint) {
  const auto night = night_almanac(default_observer(), jd_of("2026-12-17T01:00:00Z"));
  ASSERT_TRUE(night);
  const std::optional<double> in_order[] = {night->sunset_jd,        night->civil_dusk_jd,
                                            night->nautical_dusk_jd, night->astronomical_dusk_jd,
                                            night->sun_lowest_jd,    night->astronomical_dawn_jd,
                                            night->nautical_dawn_jd, night->civil_dawn_jd,
                                            night->sunrise_jd};
  for (std::size_t i = 1; i < std::size(in_order); ++i) {
    ASSERT_TRUE(in_order[i - 1] && in_order[i]);
    EXPECT_LT(*in_order[i - 1], *in_order[i]) << i;
  }
}

TEST(NightAlmanac, AnInstantWithoutTerrestrialTimeIsRefused) {
  EXPECT_FALSE(night_almanac(default_observer(), std::nan("")));
  EXPECT_FALSE(night_almanac(default_observer(), INFINITY));
}

// The dark stretch against the almanac's twilights: the same Sun, searched apart.
TEST(DarkStretch, BeginsAndEndsWithTheAlmanacsTwilight) {
  const Observer atlanta = default_observer();
  // These are not quite the coordinates of the Tromso rows in the table, which does not matter
  // here: the stretch is compared with the almanac for this same observer.
  const Observer tromso{"Tromso", 69.65, 18.96, 0.0};
  // Where an end of the stretch is expected: exactly at the start of the search, at the almanac's
  // dusk or dawn for the same altitude, or nowhere within the window.
  enum class At { from, dusk, dawn, none };
  struct Case {
    const char* what;
    Observer observer;
    const char* from_utc;
    double hours;
    double sun_alt_deg;
    At begin, end;
  };
  // The 48 h windows reach past a second dusk, so these rows also require the first stretch to be
  // returned. The one-hour row from 01:00 lies wholly inside the night: it begins at once and has
  // no end. The polar-night row can use a limit of 0.0 because at 69.65 north in mid-December the
  // Sun's centre stays about 3 degrees below the horizon even at noon.
  const Case cases[] = {
      {"afternoon to dawn", atlanta, "2026-12-16T20:00:00Z", 48.0, -6.0, At::dusk, At::dawn},
      {"a darker limit", atlanta, "2026-12-16T20:00:00Z", 48.0, -18.0, At::dusk, At::dawn},
      {"under way", atlanta, "2026-12-17T01:00:00Z", 48.0, -12.0, At::from, At::dawn},
      {"still dark at the end", atlanta, "2026-12-17T01:00:00Z", 1.0, -6.0, At::from, At::none},
      {"light to the end", atlanta, "2026-12-16T20:00:00Z", 1.0, -6.0, At::none, At::none},
      {"midnight sun", tromso, "2026-06-21T00:00:00Z", 240.0, -6.0, At::none, At::none},
      {"polar night", tromso, "2026-12-16T12:00:00Z", 240.0, 0.0, At::from, At::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double from = jd_of(c.from_utc);
    const auto got = dark_stretch(c.observer, from, from + c.hours / hours_per_day, c.sun_alt_deg);
    const auto night = night_almanac(c.observer, from);
    ASSERT_TRUE(got && night);
    // The limit is matched exactly against the named altitudes, and any other value counts as
    // astronomical. The 0.0 of the polar night would end up there as well, but that row expects
    // only from and none and so never asks.
    const auto twilight = [&](bool dusk) -> std::optional<double> {
      if (c.sun_alt_deg == civil_twilight_altitude_deg)
        return dusk ? night->civil_dusk_jd : night->civil_dawn_jd;
      if (c.sun_alt_deg == nautical_twilight_altitude_deg)
        return dusk ? night->nautical_dusk_jd : night->nautical_dawn_jd;
      return dusk ? night->astronomical_dusk_jd : night->astronomical_dawn_jd;
    };
    // The ASSERT lines return from this lambda alone, so a fault in the beginning does not keep
    // the end from being checked.
    const auto expect_at = [&](std::optional<double> instant, At at) {
      if (at == At::none) {
        EXPECT_FALSE(instant);
        return;
      }
      ASSERT_TRUE(instant);
      if (at == At::from) {
        // Exact equality is meant: a search that starts in the dark has to hand back the given
        // start itself, not a crossing found close to it.
        EXPECT_EQ(*instant, from);
        return;
      }
      const auto want = twilight(at == At::dusk);
      ASSERT_TRUE(want);
      // Both sides come from the library, so the limit is its own night_event_tolerance_s and not
      // the 10 s allowed against the table.
      EXPECT_NEAR((*instant - *want) * seconds_per_day, 0.0, night_event_tolerance_s);
    };
    expect_at(got->begin_jd, c.begin);
    expect_at(got->end_jd, c.end);
  }
}

TEST(DarkStretch, AnInstantWithoutTerrestrialTimeIsRefused) {
  EXPECT_FALSE(dark_stretch(default_observer(), std::nan(""), 2461400.0, -6.0));
}

TEST(MoonPhase, NamedByTheElongation) {
  struct Case {
    double elongation_deg;
    const char* name;
  };
  // Pairs of angles close in on an edge: 6.0 is still new and 6.2 already waxing crescent, and
  // 353.8 mirrors that on the other side. Angles outside 0 to 360 have to be wrapped: -180 is the
  // same as 180, and 720 + 90 = 810 reads as 90, the first quarter.
  const Case cases[] = {
      {0.0, "new"},
      {6.0, "new"},
      {354.0, "new"},
      {6.2, "waxing crescent"},
      {45.0, "waxing crescent"},
      {83.0, "waxing crescent"},
      {85.0, "first quarter"},
      {95.0, "first quarter"},
      {96.2, "waxing gibbous"},
      {173.0, "waxing gibbous"},
      {180.0, "full"},
      {-180.0, "full"},
      {190.0, "waning gibbous"},
      {270.0, "last quarter"},
      {300.0, "waning crescent"},
      {353.8, "waning crescent"},
      {720.0 + 90.0, "first quarter"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(moon_phase_name(moon_phase_of(c.elongation_deg)), c.name) << c.elongation_deg;
}

}  // namespace
}  // namespace orvane::core
