/*
 * Checks the satellite-position functions from the outside in: altitude and azimuth against values
 * computed by an independent SGP4, then the pieces beneath them (observer frame, horizon
 * conversion, whole-second epoch, error kinds). A position can be had from a one-shot call or from
 * a track built once and asked for many instants, and the two must agree exactly, not just
 * closely. The faster screening functions that work on a whole run of instants are held to a
 * distance or angle tolerance instead, but must fail at the same instants as the scalar path.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "element_fixtures.hpp"
#include "orvane/core/sat/ground.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::core {
namespace {

using namespace std::chrono;

// Tolerance in degrees, used where the expected value comes from another implementation or from
// rounding trigonometry. Comparisons between the library's own two paths use exact equality
// instead.
constexpr double nano_deg = 1e-9;

using fixtures::geosync;
using fixtures::iss;
using fixtures::molniya;
using fixtures::read;

// From tools/sat_oracle.py: python3-sgp4 (WGS-84, improved mode) and the same horizon
// formulas, default observer, at whole-second epoch + offset.
struct OracleCase {
  const char* set;
  double offset_days;
  // Negative means below the horizon. Most rows are, so a position has to be returned there too
  // and not only for a visible satellite.
  double altitude_deg;
  double azimuth_deg;
};
const OracleCase oracle_cases[] = {
    {"iss", -0.5, -48.24361609419757, 47.74539572366798},
    {"iss", 0.0, -36.989545414833266, 324.82302299870946},
    {"iss", 0.1234, -46.711584203959276, 9.02936076135706},
    {"iss", 1.5, -49.7044857352503, 234.00367869104096},
    {"iss", 10.25, -74.73264184267941, 6.973172983139829},
    {"molniya", -0.5, -60.15414684229721, 47.47854869603384},
    {"molniya", 0.0, 23.404086097346557, 225.57605046784434},
    {"molniya", 0.1234, 54.674437978152056, 324.00872900677865},
    {"molniya", 1.5, -55.542827509622974, 40.457841865977876},
    {"molniya", 10.25, 49.265357428825546, 337.5439256589692},
    {"geosync", -0.5, -36.1553567913469, 292.08509913364685},
    {"geosync", 0.0, -35.290718853812585, 290.9980858269417},
    {"geosync", 0.1234, -33.511641753791054, 293.18951861812707},
    {"geosync", 1.5, -33.78778838012209, 289.1870404737199},
    {"geosync", 10.25, -19.520145103181488, 281.96694292073704},
};

TEST(SatelliteAltAz, MatchesTheOracleAndTheTrackIsBitIdentical) {
  const Observer observer = default_observer();
  for (const OracleCase& c : oracle_cases) {
    const std::string set = c.set;
    // Any name other than the first two falls through to geosync, so a new set in the table needs
    // its own branch here. Converting to std::string first makes == compare the text and not the
    // pointers.
    const ElementSet e = set == "iss" ? iss() : set == "molniya" ? molniya() : geosync();
    const double jd = whole_second_epoch_jd(e) + c.offset_days;
    SCOPED_TRACE(set + " +" + std::to_string(c.offset_days) + " d");
    const auto one_shot = satellite_alt_az(e, observer, jd);
    ASSERT_TRUE(one_shot.has_value()) << one_shot.error().message;
    EXPECT_NEAR(one_shot->altitude_deg, c.altitude_deg, nano_deg);
    EXPECT_NEAR(one_shot->azimuth_deg, c.azimuth_deg, nano_deg);

    const auto track = SatelliteTrack::create(e, observer);
    ASSERT_TRUE(track.has_value());
    const auto fast = track->alt_az(jd);
    ASSERT_TRUE(fast.has_value());
    // Exact equality on purpose: the track may save work, but not by rounding differently from the
    // one-shot call.
    EXPECT_EQ(fast->altitude_deg, one_shot->altitude_deg);
    EXPECT_EQ(fast->azimuth_deg, one_shot->azimuth_deg);
  }
}

TEST(SatelliteAltAz, TrackStaysBitIdenticalOverAResonantMonth) {
  // Kept resonance steps must not change a single bit, in any order of instants.
  const Observer observer = default_observer();
  const ElementSet e = molniya();
  const auto track = SatelliteTrack::create(e, observer);
  ASSERT_TRUE(track.has_value());
  const double start = whole_second_epoch_jd(e) + 3.3;
  // Walks backwards from 30 days after the start in steps of 97 minutes, 446 instants ending at
  // minute 35. Going down makes the track answer for earlier instants after later ones, which
  // would expose state kept from a previous call.
  for (int i = 43200; i >= 0; i -= 97) {
    const double jd = start + (i * 60.0) / 86400.0;
    const auto a = track->alt_az(jd);
    const auto b = satellite_alt_az(e, observer, jd);
    ASSERT_EQ(a.has_value(), b.has_value());
    // Both paths failing counts as agreement; there is then no value to compare.
    if (!a) continue;
    ASSERT_EQ(a->altitude_deg, b->altitude_deg) << i;
    ASSERT_EQ(a->azimuth_deg, b->azimuth_deg) << i;
  }
}

TEST(HorizonAltAz, CompassDirections) {
  // Observer on the equator at longitude 0: Earth-fixed x is up, y is east, z is north.
  const ObserverFrame f = observer_frame(Observer{"equator", 0.0, 0.0, 0.0});
  // 500 km above the observer, so the sideways offsets of 1000 km below still leave the target up:
  // atan(500/1000) is about 26.6 degrees.
  const double x = f.x_km + 500.0;
  struct Case {
    const char* what;
    double y, z;
    double azimuth_deg;
  };
  const Case cases[] = {
      {"due north", 0.0, 1000.0, 0.0},
      {"a hair west of north: 360 becomes 0", -1e-27, 1000.0, 0.0},
      {"due east", 1000.0, 0.0, 90.0},
      {"due south", 0.0, -1000.0, 180.0},
      {"due west", -1000.0, 0.0, 270.0},
  };
  for (const Case& c : cases) {
    const AltAz a = horizon_alt_az(f, x, c.y, c.z);
    EXPECT_EQ(a.azimuth_deg, c.azimuth_deg) << c.what;
    // The tiny negative y gives an azimuth just under zero, and adding 360 to that rounds to
    // exactly 360.0 in a double. The range has to stay half open, with 360 itself excluded.
    EXPECT_LT(a.azimuth_deg, 360.0) << c.what;
    EXPECT_GT(a.altitude_deg, 0.0) << c.what;
  }
  // Straight overhead the azimuth has no meaning, so only the altitude is checked.
  EXPECT_NEAR(horizon_alt_az(f, x, 0.0, 0.0).altitude_deg, 90.0, nano_deg);
}

TEST(ObserverFrame, ElevationEntersInKilometres) {
  const Observer atlanta = default_observer();
  Observer sea_level = atlanta;
  sea_level.elevation_m = 0.0;
  const ObserverFrame high = observer_frame(atlanta);
  const ObserverFrame low = observer_frame(sea_level);
  // Straight-line shift between the two frames. Raising the observer by 320 m must move it 0.32
  // km; an elevation added without conversion would move it 320 km.
  const double lifted =
      std::hypot(high.x_km - low.x_km, high.y_km - low.y_km, high.z_km - low.z_km);
  EXPECT_NEAR(lifted, 0.32, 1e-12);
  // The name is only a label: changing it must leave the position untouched to the last bit.
  Observer renamed = atlanta;
  renamed.name = "elsewhere";
  const double jd = whole_second_epoch_jd(iss()) + 0.3;
  EXPECT_EQ(satellite_alt_az(iss(), renamed, jd)->azimuth_deg,
            satellite_alt_az(iss(), atlanta, jd)->azimuth_deg);
}

// The fraction is dropped from the time counted from 2000-01-01T00:00, not from 1970. So -0.5 s
// becomes 0 and -1.5 s becomes -1 s, where rounding down would give -1 and -2.
TEST(WholeSecondEpoch, FractionDroppedTowardZero) {
  struct Case {
    const char* what;
    UtcInstant epoch;
    double jd;
  };
  const sys_days y2000{2000y / 1 / 1};
  const Case cases[] = {
      {"J2000 midnight", UtcInstant{y2000}, 2451544.5},
      {"0.9 s after", UtcInstant{y2000} + 900ms, 2451544.5},
      {"a day and 1.999 s after", UtcInstant{y2000} + days{1} + 1999ms, 2451545.5 + 1.0 / 86400.0},
      {"0.5 s before: toward zero is 2000", UtcInstant{y2000} - 500ms, 2451544.5},
      {"1.5 s before", UtcInstant{y2000} - 1500ms, 2451544.5 - 1.0 / 86400.0},
  };
  for (const Case& c : cases) {
    ElementSet e;
    e.epoch_utc = c.epoch;
    EXPECT_EQ(whole_second_epoch_jd(e), c.jd) << c.what;
  }
}

TEST(SatelliteAltAz, EpochsWithinOneSecondGiveTheSameMinutes) {
  // Near-earth SGP4 does not use the epoch itself, so equal minutes mean equal answers.
  ElementSet a = iss();
  ElementSet b = iss();
  ElementSet c = iss();
  // a and b differ by 850 ms but share a whole second, so one jd is the same number of minutes
  // from both. c lies in the next second, which makes its minutes smaller by 1/60 and must change
  // the answer.
  const auto second = floor<seconds>(a.epoch_utc);
  a.epoch_utc = second + 100ms;
  b.epoch_utc = second + 950ms;
  c.epoch_utc = second + 1s + 100ms;
  const double jd = whole_second_epoch_jd(a) + 0.2;
  const auto ra = satellite_alt_az(a, default_observer(), jd);
  const auto rb = satellite_alt_az(b, default_observer(), jd);
  const auto rc = satellite_alt_az(c, default_observer(), jd);
  ASSERT_TRUE(ra && rb && rc);
  EXPECT_EQ(ra->azimuth_deg, rb->azimuth_deg);
  EXPECT_EQ(ra->altitude_deg, rb->altitude_deg);
  EXPECT_NE(ra->azimuth_deg, rc->azimuth_deg);
}

TEST(SatelliteAltAz, BeforeTheEpochPropagatesBackwards) {
  const ElementSet e = iss();
  const double epoch = whole_second_epoch_jd(e);
  const auto p = sgp4::Propagator::create(sgp4_elements(e), sgp4::wgs84);
  ASSERT_TRUE(p.has_value());
  // The propagator takes minutes from the epoch and the wrapper takes a Julian date, hence the
  // division by 1440; -2000 minutes is about 1.4 days before the epoch.
  for (double minutes : {-1.0, -90.0, -2000.0}) {
    EXPECT_TRUE(p->propagate(minutes).has_value());
    EXPECT_TRUE(satellite_alt_az(e, default_observer(), epoch + minutes / 1440.0).has_value())
        << minutes;
  }
}

TEST(SatelliteAltAz, ErrorKinds) {
  const Observer o = default_observer();
  struct Case {
    const char* what;
    void (*change)(ElementSet&);
  };
  const Case refused[] = {
      {"eccentricity 1", [](ElementSet& e) { e.eccentricity = 1.0; }},
      {"eccentricity above 1", [](ElementSet& e) { e.eccentricity = 1.5; }},
      {"negative eccentricity", [](ElementSet& e) { e.eccentricity = -0.1; }},
      {"zero mean motion", [](ElementSet& e) { e.mean_motion_rev_per_day = 0.0; }},
      {"negative mean motion", [](ElementSet& e) { e.mean_motion_rev_per_day = -15.0; }},
  };
  for (const Case& c : refused) {
    ElementSet e = iss();
    c.change(e);
    // Bad elements must be reported as such at whatever instant is asked, the epoch included, and
    // not as a propagation failure.
    for (double offset : {-1.0, 0.0, 0.5, 100.0}) {
      const auto r = satellite_alt_az(e, o, whole_second_epoch_jd(e) + offset);
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().kind, SatPositionError::Kind::ElementsRejected) << c.what;
      EXPECT_FALSE(r.error().message.empty());
    }
    // A track refuses the same elements when it is created, before any instant is asked for.
    EXPECT_FALSE(SatelliteTrack::create(e, o).has_value()) << c.what;
  }

  // A re-entering rocket body (perigee below the surface): fine at epoch, decayed within the hour.
  const ElementSet minotaur =
      read("1 28872U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534",
           "2 28872  96.4736 157.9986 0303955 244.0492 110.6523 16.46015938 10708");
  const double epoch = whole_second_epoch_jd(minotaur);
  EXPECT_TRUE(satellite_alt_az(minotaur, o, epoch).has_value());
  const auto late = satellite_alt_az(minotaur, o, epoch + 60.0 / 1440.0);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, SatPositionError::Kind::PropagationFailed);

  // The elements are good and only the instant is not a number, so the kind must be
  // PropagationFailed.
  const auto never = satellite_alt_az(iss(), o, std::nan(""));
  ASSERT_FALSE(never.has_value());
  EXPECT_EQ(never.error().kind, SatPositionError::Kind::PropagationFailed);
}

// The screen's positions beside the scalar ones along runs like the searches': one-minute and
// ten-second steps, a run reaching a month from the epoch, and a decaying orbit whose run
// crosses its end (the screen must fail exactly where the scalar path does).
TEST(ScreenEarthFixed, WithinMillimetresOfTheScalarPathAndFailingAtTheSameInstants) {
  const Observer o = default_observer();
  const ElementSet minotaur =
      read("1 28872U 05037B   05333.02012661  .25992681  00000-0  24476-3 0  1534",
           "2 28872  96.4736 157.9986 0303955 244.0492 110.6523 16.46015938 10708");
  struct Run {
    ElementSet elements;
    double from_days, step_s;
  };
  const Run runs[] = {
      {iss(), 0.0, 60.0}, {iss(), 30.0, 10.0}, {iss(), -2.0, 0.5}, {minotaur, 0.0, 60.0}};
  // Shared by the runs, so results left over from an earlier run would show up as mismatches in
  // the next.
  ScreenedPositions screened;
  for (const Run& r : runs) {
    const auto track = SatelliteTrack::create(r.elements, o);
    ASSERT_TRUE(track.has_value());
    std::vector<double> jds;
    // 133 instants span 132 steps: 132 minutes at 60 s, 22 minutes at 10 s and 66 s at 0.5 s. The
    // decaying orbit needs the long span, as it has failed by 60 minutes after its epoch.
    for (int i = 0; i < 133; ++i)
      jds.push_back(track->epoch_jd() + r.from_days + i * r.step_s / 86400.0);
    screen_earth_fixed(*track, jds, screened);
    int failures = 0;
    for (std::size_t i = 0; i < jds.size(); ++i) {
      const auto p = track->earth_fixed(jds[i]);
      // Checked in both directions: the screen may neither miss a failure nor invent one.
      // Coordinates are compared only where the scalar path succeeds.
      ASSERT_EQ(screened.ok[i] != 0, p.has_value()) << i;
      if (!p) {
        ++failures;
        continue;
      }
      // 1e-5 km is 10 mm on each axis.
      EXPECT_NEAR(screened.x_km[i], p->x_km, 1e-5) << i;
      EXPECT_NEAR(screened.y_km[i], p->y_km, 1e-5) << i;
      EXPECT_NEAR(screened.z_km[i], p->z_km, 1e-5) << i;
    }
    // Picks out the decaying run by address, which works only because the loop binds by reference;
    // with a copy this check would silently be skipped. It proves the run really reaches the
    // failures.
    if (&r == &runs[3]) {
      EXPECT_GT(failures, 0);
    }
  }
}

// The rotation carried along a run beside the one evaluated at each instant, within the bound
// the screens count on: runs of a minute, half a second and a millisecond, and a long one.
TEST(ScreenEarthRotation, WithinItsBoundOfTheRotationAtEachInstant) {
  struct Run {
    double from_jd, step_s;
    int count;
  };
  // The runs last 29 minutes, 20 minutes, 1 second and nearly 24 hours. A double near 2.45 million
  // days resolves about 40 microseconds, so the millisecond steps are not quite even once stored.
  const Run runs[] = {{2461402.5, 60.0, 30},
                      {2461402.73, 0.5, 2401},
                      {2454730.0, 0.001, 1001},
                      {2451545.0, 59.999, 1440}};
  std::vector<double> cos_t, sin_t;
  for (const Run& r : runs) {
    std::vector<double> jds;
    for (int i = 0; i < r.count; ++i) jds.push_back(r.from_jd + i * r.step_s / 86400.0);
    screen_earth_rotation(jds, cos_t, sin_t);
    ASSERT_EQ(cos_t.size(), jds.size());
    ASSERT_EQ(sin_t.size(), jds.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < jds.size(); ++i) {
      // The first atan2 argument is the sine of the difference and the second its cosine. This
      // stays accurate for tiny angles, where an arccosine near 1 would lose them, and needs no
      // care where the angle wraps.
      const EarthRotation e = earth_rotation(jds[i]);
      // The angle between the two turns.
      worst = std::max(worst, std::fabs(std::atan2(sin_t[i] * e.cos_t - cos_t[i] * e.sin_t,
                                                   cos_t[i] * e.cos_t + sin_t[i] * e.sin_t)));
    }
    // The bound is the library's own constant, so the screens' margin and this test cannot drift
    // apart.
    EXPECT_LT(worst, screen_rotation_error_rad) << r.from_jd << " by " << r.step_s << " s";
  }
}

}  // namespace
}  // namespace orvane::core
