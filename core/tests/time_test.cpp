/*
 * Checks sidereal time, angle reduction, Julian dates, the conversion to altitude and azimuth, and
 * the text forms of UTC. Reference values come first, and later tests build on those functions:
 * the horizontal cases place objects from the computed sidereal time, and the text cases compare
 * several writers and readers with each other. Many comparisons are exact on purpose, so
 * reordering floating-point operations in the library can fail them.
 */
#include "orvane/core/time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "orvane/core/observer.hpp"
#include "orvane/core/utc_text.hpp"

namespace orvane::core {
namespace {

// Half a unit in the sixth decimal, the most that a reference rounded to six places can be off.
constexpr double six_decimals = 5e-7;
// With a tolerance of zero the comparison turns into equality.
constexpr double exact = 0.0;

struct JdCase {
  double jd;
  double expected_deg;
  double tolerance;
};

TEST(Gmst, MeeusExamples) {
  const JdCase cases[] = {
      {2451545.0, 280.46061837, 1e-9},            // J2000.0: only the constant term survives
      {2446895.5, 197.693195, six_decimals},      // 1987-04-10 00:00 UTC
      {2446896.30625, 128.737873, six_decimals},  // 1987-04-10 19:21 UTC
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(gmst_deg(c.jd), c.expected_deg, c.tolerance) << "jd " << c.jd;
  }
  // At J2000.0 the series reduces to its constant with no rounding at all.
  EXPECT_EQ(gmst_deg(2451545.0), 280.46061837);
}

// Whole turns are added or removed until the angle fits: 725 - 720 = 5 and -720.25 + 1080 =
// 359.75. These inputs and results are exact in binary, so EXPECT_EQ is fair.
TEST(NormalizeDeg, ReducesIntoOneTurn) {
  const struct {
    double x;
    double expected;
  } cases[] = {
      {-30.0, 330.0}, {725.0, 5.0},   {360.0, 0.0},      {0.0, 0.0},
      {-360.0, 0.0},  {359.5, 359.5}, {-720.25, 359.75},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_deg(c.x), c.expected) << "x " << c.x;
}

TEST(NormalizeDeg, TinyNegativeRoundsToFullTurnAndIsKept) {
  // -1e-14 + 360 is not representable below 360, so the documented 360.0 comes out.
  EXPECT_EQ(normalize_deg(-1e-14), 360.0);
}

TEST(NormalizeDeg, NonFiniteInputPropagatesAsNan) {
  EXPECT_TRUE(std::isnan(normalize_deg(NAN)));
  EXPECT_TRUE(std::isnan(normalize_deg(INFINITY)));
}

TEST(JulianDate, FromUnixInstant) {
  const struct {
    long long seconds;
    long long nanos;
    double expected;
  } cases[] = {
      {0, 0, 2440587.5},          // 1970-01-01T00:00:00Z
      {946728000, 0, 2451545.0},  // 2000-01-01T12:00:00Z
      {946728000, 500'000'000, 2451545.0 + 0.5 / 86400.0},
      {86400, 0, 2440588.5},
  };
  for (const auto& c : cases) {
    // Near 2.45 million days a double resolves about 40 microseconds, so the half-second case is
    // compared within a few units in the last place.
    EXPECT_DOUBLE_EQ(julian_date_from_unix(c.seconds, c.nanos), c.expected)
        << c.seconds << "s " << c.nanos << "ns";
  }
  // Whole and half days are exact in a double, so here no rounding is tolerated.
  EXPECT_EQ(julian_date_from_unix(0, 0), 2440587.5);
  EXPECT_EQ(julian_date_from_unix(946728000, 0), 2451545.0);
}

TEST(JulianDate, NowIsAfter2020) {
  const auto jd = julian_date_now();
  ASSERT_TRUE(jd.has_value()) << jd.error();
  EXPECT_GT(*jd, 2458849.5);  // 2020-01-01
}

TEST(EquatorialToHorizontal, DefaultObserverAtJ2000) {
  const Observer obs = default_observer();
  const double jd = 2451545.0;
  // Objects are placed relative to the local sidereal time as the program computes it, so
  // that the hour angle on the meridian is exactly zero.
  const double lst = normalize_deg(gmst_deg(jd) + obs.longitude_deg);
  // The sidereal constant 280.46061837 plus the observer's longitude of -84.388 degrees.
  EXPECT_NEAR(lst, 196.07261837, 1e-9);

  // On the meridian the altitude is 90 - 33.749 = 56.251 degrees, and the pole stands as high as
  // the latitude. A right ascension 90 degrees ahead of sidereal time has not yet crossed the
  // meridian and is rising in the east; 90 degrees behind, it is setting in the west.
  const struct {
    const char* what;
    double ra_deg;
    double dec_deg;
    double altitude_deg;
    double azimuth_deg;
    double alt_tolerance;
    double az_tolerance;
  } cases[] = {
      {"on the meridian", lst, 0.0, 56.251, 180.0, 1e-9, exact},
      {"rising due east", lst + 90.0, 0.0, 0.0, 90.0, 1e-14, 1e-9},
      {"setting due west", lst - 90.0, 0.0, 0.0, 270.0, 1e-14, 1e-9},
      {"the pole", 0.0, 90.0, 33.749, 0.0, 1e-9, 1e-9},
  };
  for (const auto& c : cases) {
    const AltAz aa = equatorial_to_horizontal(c.ra_deg, c.dec_deg, obs, jd);
    EXPECT_NEAR(aa.altitude_deg, c.altitude_deg, c.alt_tolerance) << c.what;
    // The pole's azimuth can land on either side of north.
    const double az_error = std::fabs(std::remainder(aa.azimuth_deg - c.azimuth_deg, 360.0));
    // The error is the shortest way round the circle, so 359.9999 counts as 0.0001 from north.
    EXPECT_LE(az_error, c.az_tolerance) << c.what << ": azimuth " << aa.azimuth_deg;
    EXPECT_GE(aa.azimuth_deg, 0.0) << c.what;
    // The upper end is included because normalize_deg can return exactly 360.0.
    EXPECT_LE(aa.azimuth_deg, 360.0) << c.what;
  }
}

// A frame holds what depends only on observer and date, so one can serve many objects. The sweep
// covers a southern site and the pole itself, and ASSERT stops at the first mismatch instead of
// printing thousands.
TEST(EquatorialToHorizontal, FrameGivesIdenticalValues) {
  const Observer observers[] = {
      default_observer(), {"south", -45.5, 170.25, 0.0}, {"pole", 90.0, 0.0, 0.0}};
  for (const Observer& obs : observers) {
    for (double jd : {2451545.0, 2460676.5, 2446896.30625}) {
      const HorizontalFrame frame = horizontal_frame(obs, jd);
      for (double ra = 0.0; ra < 360.0; ra += 7.3) {
        for (double dec = -90.0; dec <= 90.0; dec += 4.1) {
          const AltAz a = equatorial_to_horizontal(ra, dec, obs, jd);
          const AltAz b = to_horizontal(frame, ra, dec);
          ASSERT_EQ(a.altitude_deg, b.altitude_deg)
              << obs.name << " " << jd << " " << ra << " " << dec;
          ASSERT_EQ(a.azimuth_deg, b.azimuth_deg)
              << obs.name << " " << jd << " " << ra << " " << dec;
        }
      }
    }
  }
}

TEST(EquatorialToHorizontal, NanInputGivesNanAltitudeThatFiltersDrop) {
  const AltAz aa = equatorial_to_horizontal(NAN, 10.0, default_observer(), 2451545.0);
  // Written as the negation of the listing test, because a NaN altitude must fail "above the
  // horizon".
  EXPECT_FALSE(aa.altitude_deg > 0.0);
}

// ---- The text forms of an instant share one calendar ----

namespace text_forms {

using namespace std::chrono;

// The 1969 case is one millisecond before the Unix epoch. Cutting toward zero would print
// 1970-01-01T00:00:00, so seconds have to be floored. The years 1677 and 2262 lie near the ends of
// what 64-bit nanoseconds can hold, and 2100 is a century year without a leap day.
TEST(UtcText, EveryFormWritesTheSameCalendarInstant) {
  const struct {
    UtcInstant t;
    const char* z;
  } cases[] = {
      {sys_days{year{1970} / January / 1}, "1970-01-01T00:00:00Z"},
      {sys_days{year{1969} / December / 31} + 23h + 59min + 59s + 999ms, "1969-12-31T23:59:59Z"},
      {sys_days{year{2000} / February / 29} + 12h, "2000-02-29T12:00:00Z"},
      {sys_days{year{2100} / March / 1} + 1s, "2100-03-01T00:00:01Z"},
      {sys_days{year{2008} / September / 20} + 12h + 25min + 40s + 123456789ns,
       "2008-09-20T12:25:40Z"},
      {sys_days{year{1677} / September / 22}, "1677-09-22T00:00:00Z"},
      {sys_days{year{2262} / April / 11}, "2262-04-11T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_utc_z(c.t), c.z);
    char fixed[utc_z_size];
    write_utc_z(c.t, fixed);
    // The length is passed explicitly because the buffer has room for the text only, with no
    // terminating zero.
    EXPECT_EQ(std::string(fixed, utc_z_size), c.z);
    // The timestamp is the same calendar text with its fraction and offset.
    EXPECT_EQ(format_timestamp_utc(c.t).substr(0, 19), std::string(c.z).substr(0, 19)) << c.z;
    // Read back, the text is the instant cut to the second.
    EXPECT_EQ(read_utc_instant(c.z), floor<seconds>(c.t)) << c.z;
  }
}

// The last two dates are outside the range of 64-bit nanoseconds, so this writer cannot go through
// UtcInstant. They also show that years are not limited to four digits: one is negative and one
// has five.
TEST(UtcText, JulianDatesWriteTheSameCalendarAsInstants) {
  const struct {
    double jd;
    const char* z;
  } cases[] = {
      {unix_epoch_jd, "1970-01-01T00:00:00Z"},
      {j2000_jd, "2000-01-01T12:00:00Z"},
      {0.0, "-4713-11-24T12:00:00Z"},
      {5373484.5, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_seconds(c.jd), c.z) << c.jd;
}

TEST(JulianDate, OfAnInstantRefusesOnlyInstantsBefore1970) {
  EXPECT_EQ(julian_date_of(sys_days{year{1970} / January / 2}), unix_epoch_jd + 1.0);
  // One nanosecond before 1970 is enough to be refused.
  EXPECT_FALSE(julian_date_of(sys_days{year{1970} / January / 1} - 1ns));
}

// Reading text and turning it into an instant are separate steps with different ranges.
// Nanoseconds in 64 bits end at 2262-04-11T23:47:16.85, so second 15 fits and 17 does not. The
// 2611 date guards against wraparound: 2^64 ns is about 584.5 years, so a wrapped value would pass
// for a date in late 2026.
TEST(UtcText, EveryFourDigitYearIsReadWithoutOverflowAndOnlyInstantsBecomeInstants) {
  const struct {
    const char* text;
    bool is_instant;
  } cases[] = {
      {"0000-01-01T00:00:00Z", false},           {"1677-09-21T00:12:43Z", false},
      {"1677-09-21T00:12:45.5Z", true},          {"2262-04-11T23:47:15Z", true},
      {"2262-04-11T23:47:17Z", false},           {"2611-07-07T20:38:17Z", false},
      {"9999-12-31T23:59:59.999999999Z", false},
  };
  for (const auto& c : cases) {
    const auto read = read_utc_text(c.text);
    ASSERT_TRUE(read.has_value()) << c.text;
    // Whole seconds reach years that nanoseconds cannot, so this holds for the refused instants
    // too.
    EXPECT_EQ(format_utc_z(read->seconds), std::string(c.text).substr(0, 19) + "Z") << c.text;
    const auto instant = read_utc_instant(c.text);
    EXPECT_EQ(instant.has_value(), c.is_instant) << c.text;
    if (instant) {
      EXPECT_EQ(floor<seconds>(*instant), UtcInstant{read->seconds}) << c.text;
    } else {
      EXPECT_NE(instant.error().find("outside the years"), std::string::npos) << c.text;
    }
  }
}

}  // namespace text_forms

TEST(Time, UtcToTheHundredth) {
  struct Case {
    double jd;
    const char* text;
  };
  // Rounding happens before the split into fields. Four milliseconds before midnight becomes
  // 00:00:00.00 of the next day, not 23:59:60.00. In the last row, noon plus 1.5 hours plus 21.366
  // s gives 13:30:21.37.
  const Case cases[] = {
      {2440587.5, "1970-01-01T00:00:00.00Z"},
      {2451545.0 + 0.37 / 86400.0, "2000-01-01T12:00:00.37Z"},
      // Rounding carries into the next day.
      {2451545.5 - 0.004 / 86400.0, "2000-01-02T00:00:00.00Z"},
      {2461403.0 + (1.0 / 24.0) * 1.5 + 21.366 / 86400.0, "2026-12-28T13:30:21.37Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_hundredths(c.jd), c.text) << c.jd;
  EXPECT_EQ(format_utc_hundredths(std::nan("")), "invalid");
}

}  // namespace
}  // namespace orvane::core
