/*
 * Checks the Sun, Moon and planet positions at each stage: body names, obliquity, the turn from
 * ecliptic to equatorial coordinates, and finally altitude and azimuth. Worked numbers are
 * compared within a tolerance. Where two routes should run the same arithmetic, the results are
 * compared with exact equality, so even a reordered formula can fail a test.
 */
#include "orvane/core/bodies.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "orvane/core/planets.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

// Half a unit in the sixth decimal, the precision to which the expected angles are written.
constexpr double six_decimals = 5e-7;

TEST(Body, FixedOrderAndNames) {
  const char* expected[] = {"Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn"};
  // Stops the test on a size mismatch, since the loop indexes both arrays with one counter.
  ASSERT_EQ(all_bodies.size(), std::size(expected));
  for (std::size_t i = 0; i < all_bodies.size(); ++i) {
    // Each enumerator's value must equal its place in the list, so reordering either one breaks
    // this.
    EXPECT_EQ(static_cast<std::size_t>(all_bodies[i]), i);
    EXPECT_EQ(body_name(all_bodies[i]), expected[i]);
    EXPECT_EQ(body_from_name(expected[i]), all_bodies[i]);
  }
  // Lookup is case-sensitive, and an unknown name yields nullopt.
  EXPECT_EQ(body_from_name("sun"), std::nullopt);
  EXPECT_EQ(body_from_name("Pluto"), std::nullopt);
}

TEST(MeanObliquity, Examples) {
  // Exact on purpose: at zero centuries from J2000.0 only the constant term may remain. The next
  // date lies before J2000.0, so its time is negative, about -0.0722, and the obliquity comes out
  // slightly larger.
  EXPECT_EQ(mean_obliquity_deg(0.0), 23.439291111);
  EXPECT_NEAR(mean_obliquity_deg(julian_centuries(2448908.5)), 23.440230, six_decimals);
}

TEST(EclipticToEquatorial, CardinalPoints) {
  const double eps = 23.439291111;
  const struct {
    double lon_deg, lat_deg, ra_deg, dec_deg;
  } cases[] = {
      {0.0, 0.0, 0.0, 0.0},            // vernal equinox
      {90.0, 0.0, 90.0, eps},          // summer solstice
      {180.0, 0.0, 180.0, 0.0},        // autumnal equinox
      {270.0, 0.0, 270.0, -eps},       // winter solstice
      {0.0, 90.0, 270.0, 90.0 - eps},  // ecliptic north pole
  };
  for (const auto& c : cases) {
    const Equatorial eq = ecliptic_to_equatorial(c.lon_deg, c.lat_deg, eps);
    // Compares around the circle: 359.9999999999 against an expected 0 leaves a remainder near
    // -1e-10 instead of a difference of almost 360.
    EXPECT_NEAR(std::remainder(eq.ra_deg - c.ra_deg, 360.0), 0.0, 1e-9)
        << c.lon_deg << "," << c.lat_deg;
    EXPECT_NEAR(eq.dec_deg, c.dec_deg, 1e-9) << c.lon_deg << "," << c.lat_deg;
    EXPECT_GE(eq.ra_deg, 0.0);
    // Admits 360 itself, which rounding can produce from a tiny negative angle.
    EXPECT_LE(eq.ra_deg, 360.0);
  }
}

struct BodyCase {
  const char* when;
  double jd;
  Body body;
  double lon_deg, lat_deg, ra_deg, dec_deg;
};

// Meeus's worked examples and J2000.0; the Moon of 1992-04-12 differs from Meeus's full
// series (133.162655, -3.229126) because only the leading terms are summed.
const BodyCase body_cases[] = {
    {"1992-10-13", 2448908.5, Body::sun, 199.909873, 0.0, 198.381664, -7.785496},
    {"J2000", 2451545.0, Body::sun, 280.382159, 0.0, 281.292882, -23.033210},
    {"J2000", 2451545.0, Body::moon, 223.274881, 5.193392, 222.411378, -10.865736},
    {"1992-04-12", 2448724.5, Body::moon, 133.252575, -3.248483, NAN, NAN},
    {"J2000", 2451545.0, Body::mercury, 271.906417, -0.995733, 272.093506, -24.421172},
    {"J2000", 2451545.0, Body::venus, 241.578290, 2.066050, 239.905341, -18.453102},
    {"J2000", 2451545.0, Body::mars, 327.976063, -1.067593, 330.529364, -13.178678},
    {"J2000", 2451545.0, Body::jupiter, 25.353255, -1.261124, 23.961591, 8.632332},
    {"J2000", 2451545.0, Body::saturn, 40.239622, -2.447745, 38.614222, 12.564580},
    {"1992-12-20", 2448976.5, Body::venus, 313.181121, -2.085220, 316.273909, -18.860105},
};

TEST(BodyPositions, EclipticAndEquatorialExamples) {
  for (const auto& c : body_cases) {
    SCOPED_TRACE(std::string(body_name(c.body)) + " " + c.when);
    const Ecliptic ecl = body_ecliptic(c.body, c.jd);
    EXPECT_NEAR(ecl.lon_deg, c.lon_deg, six_decimals);
    EXPECT_NEAR(ecl.lat_deg, c.lat_deg, six_decimals);
    // A NaN right ascension marks a row that has only ecliptic values to check.
    if (std::isnan(c.ra_deg)) continue;
    const Equatorial eq = body_equatorial(c.body, c.jd);
    EXPECT_NEAR(eq.ra_deg, c.ra_deg, six_decimals);
    EXPECT_NEAR(eq.dec_deg, c.dec_deg, six_decimals);
  }
}

TEST(BodyPositions, SeriesEntryPointsAgreeWithDispatcher) {
  const double t = julian_centuries(2451545.0);
  // The direct series call and the dispatcher must agree to the last bit, which holds only while
  // both are given the same centuries.
  EXPECT_EQ(sun_ecliptic_longitude(t), body_ecliptic(Body::sun, 2451545.0).lon_deg);
  EXPECT_EQ(body_ecliptic(Body::sun, 2451545.0).lat_deg, 0.0);
  const Ecliptic moon = moon_ecliptic(t);
  EXPECT_NEAR(moon.lon_deg, 223.274881, six_decimals);
  EXPECT_NEAR(moon.lat_deg, 5.193392, six_decimals);
}

// With the Sun's ecliptic latitude at zero, the general formula reduces to sin(dec) = sin(eps) ·
// sin(lambda). Exact equality also requires the latitude terms to drop out without leaving any
// rounding behind.
TEST(BodyPositions, SunDeclinationIsObliquityTimesLongitude) {
  for (double jd : {2448908.5, 2451545.0, 2460000.25}) {
    const double t = julian_centuries(jd);
    const double lambda = sun_ecliptic_longitude(t) * deg_to_rad;
    const double eps = mean_obliquity_deg(t) * deg_to_rad;
    EXPECT_EQ(body_equatorial(Body::sun, jd).dec_deg,
              std::asin(std::sin(eps) * std::sin(lambda)) * rad_to_deg);
  }
}

// The negative altitude is intended: the Sun is still below the horizon at this instant, and
// positions there are returned like others.
TEST(BodyAltAz, SunFromAtlantaAtJ2000) {
  const AltAz aa = body_alt_az(Body::sun, default_observer(), 2451545.0);
  EXPECT_NEAR(aa.altitude_deg, -8.836151, six_decimals);
  EXPECT_NEAR(aa.azimuth_deg, 111.860561, six_decimals);
}

// Ties each body to the shared conversion at two dates, so a body with its own shortcut to
// altitude and azimuth would show up as a difference in the last bits.
TEST(BodyAltAz, EveryBodyGoesThroughTheHorizontalConversion) {
  const Observer obs = default_observer();
  for (double jd : {2451545.0, 2460676.5}) {
    for (Body b : all_bodies) {
      const Equatorial eq = body_equatorial(b, jd);
      const AltAz expected = equatorial_to_horizontal(eq.ra_deg, eq.dec_deg, obs, jd);
      const AltAz aa = body_alt_az(b, obs, jd);
      EXPECT_EQ(aa.altitude_deg, expected.altitude_deg) << body_name(b);
      EXPECT_EQ(aa.azimuth_deg, expected.azimuth_deg) << body_name(b);
    }
  }
}

}  // namespace
}  // namespace orvane::core
