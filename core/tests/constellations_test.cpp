#include "orvane/core/constellations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Vec {
  double x, y, z;
};
Vec unit(const AltAz& p) {
  const double alt = p.altitude_deg * deg_to_rad;
  const double az = p.azimuth_deg * deg_to_rad;
  return {std::cos(alt) * std::cos(az), std::cos(alt) * std::sin(az), std::sin(alt)};
}
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double angle(Vec a, Vec b) {
  const Vec c = cross(a, b);
  return std::atan2(std::sqrt(dot(c, c)), dot(a, b));
}

TEST(HorizonCrossing, LiesOnTheHorizonOnTheGreatCircleBetweenTheEnds) {
  const struct {
    AltAz up, down;
  } cases[] = {
      {{10, 180}, {-10, 180}},    // along a vertical: same azimuth
      {{20, 0}, {-10, 90}},       // a straight line in alt/az would cross at 60
      {{5, 350}, {-40, 20}},      // across north (azimuth wraps)
      {{60, 100}, {-1e-9, 250}},  // the far end just below
  };
  for (const auto& c : cases) {
    const AltAz h = horizon_crossing(c.up, c.down);
    EXPECT_EQ(h.altitude_deg, 0.0);
    EXPECT_GE(h.azimuth_deg, 0.0);
    EXPECT_LT(h.azimuth_deg, 360.0);
    const Vec a = unit(c.up), b = unit(c.down), p = unit(h);
    EXPECT_NEAR(dot(cross(a, b), p), 0.0, 1e-12) << c.up.azimuth_deg;
    EXPECT_NEAR(angle(a, p) + angle(p, b), angle(a, b), 1e-9) << c.up.azimuth_deg;
  }
  EXPECT_NEAR(horizon_crossing({10, 180}, {-10, 180}).azimuth_deg, 180.0, 1e-12);
  EXPECT_NEAR(horizon_crossing({20, 0}, {-10, 90}).azimuth_deg, 64.15193, 1e-5);
}

// At the north pole altitude is declination (to rounding) and azimuth follows right
// ascension, so the expected sky can be read off the fixture.
const Observer pole{"pole", 90.0, 0.0, 0.0};
constexpr double jd = 2451545.0;

TEST(ConstellationsInSky, KeepsCutsAndDropsSegmentsByTheHorizon) {
  const std::vector<Constellation> figures{
      {"Abv", "Above", {10, 45}, {{{10, 20}, {30, 40}, {50, 30}}}},
      {"Blw", "Below", {100, -45}, {{{100, -20}, {120, -40}}}},
      {"Crs", "Crossing", {200, -1}, {{{200, 30}, {200, -30}, {220, 10}}}},
      {"Bad", "Broken", {300, 10}, {{{300, 20}, {nan, 30}, {320, 20}, {330, 25}}}},
  };
  const ConstellationSky sky = constellations_in_sky(figures, pole, jd);

  const auto at = [](RaDec v) { return equatorial_to_horizontal(v.ra_deg, v.dec_deg, pole, jd); };
  // Each end is a figure vertex; dec 0 marks a horizon cut on that vertex's meridian.
  const struct {
    RaDec from, to;
  } expected[] = {
      {{10, 20}, {30, 40}},   {{30, 40}, {50, 30}},   // both above: as computed
      {{200, 30}, {200, 0}},  {{200, 0}, {220, 10}},  // cut both ways
      {{320, 20}, {330, 25}},                         // beside a broken vertex
  };
  ASSERT_EQ(sky.segments.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const HorizonSegment& s = sky.segments[i];
    for (const auto& [got, want] : {std::pair{s.from, expected[i].from}, {s.to, expected[i].to}}) {
      if (want.dec_deg == 0.0) {
        EXPECT_EQ(got.altitude_deg, 0.0) << i;
      } else {
        EXPECT_EQ(got.altitude_deg, at(want).altitude_deg) << i;
        EXPECT_NEAR(got.altitude_deg, want.dec_deg, 1e-9) << i;
      }
      if (i != 3) {
        EXPECT_NEAR(got.azimuth_deg, at({want.ra_deg, 45}).azimuth_deg, 1e-9) << i;
      }
    }
  }
  // The second cut runs to a vertex on another meridian: it lies on their great circle.
  const Vec a = unit(sky.segments[3].to), b = unit(at({200, -30})), p = unit(sky.segments[3].from);
  EXPECT_NEAR(dot(cross(a, b), p), 0.0, 1e-12);

  ASSERT_EQ(sky.names.size(), 2u);
  EXPECT_EQ(sky.names[0].name, "Above");
  EXPECT_NEAR(sky.names[0].position.altitude_deg, 45.0, 1e-9);
  EXPECT_EQ(sky.names[1].name, "Broken");
}

TEST(ConstellationsInSky, NothingForNoFigures) {
  const ConstellationSky sky = constellations_in_sky({}, pole, jd);
  EXPECT_TRUE(sky.segments.empty());
  EXPECT_TRUE(sky.names.empty());
}

}  // namespace
}  // namespace orvane::core
