/*
 * Checks the steps that lead from a planet's orbital elements to its position: the mean anomaly,
 * Kepler's equation and the heliocentric coordinates. The solver is tested for its root and for
 * its number of Newton corrections, the positions against fixed values at J2000. The last test
 * guards the order of the element table, on which the bare indices in AtJ2000 rely.
 */
#include "orvane/core/planets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

// Half a unit in the sixth decimal, as the expected values are rounded there.
constexpr double six_decimals = 5e-7;

TEST(SolveKepler, NewtonSteps) {
  const struct {
    double m_deg;
    double e;
    double expected_deg;
    int corrections;
  } cases[] = {
      {5.0, 0.1, 5.554589, 3},
      {180.0, 0.1, 180.0, 1},  // the start value is already the root
      {0.0, 0.2, 0.0, 1},
      {-90.0, 0.0, -90.0, 1},  // a circle: E = M
  };
  for (const auto& c : cases) {
    const KeplerSolution s = solve_kepler_counted(c.m_deg * deg_to_rad, c.e);
    EXPECT_NEAR(s.eccentric_anomaly_rad * rad_to_deg, c.expected_deg, six_decimals)
        << "M " << c.m_deg;
    // A start value that is already the root still counts one correction.
    EXPECT_EQ(s.corrections, c.corrections) << "M " << c.m_deg;
    EXPECT_EQ(solve_kepler(c.m_deg * deg_to_rad, c.e), s.eccentric_anomaly_rad);
  }
  EXPECT_EQ(solve_kepler(std::numbers::pi, 0.1), std::numbers::pi);
}

TEST(SolveKepler, NanStopsAfterThirtyCorrectionsWithoutError) {
  const KeplerSolution s = solve_kepler_counted(NAN, 0.1);
  // Comparisons with NaN are false, so no correction ever looks small enough and only the limit of
  // 30 ends the loop.
  EXPECT_EQ(s.corrections, 30);
  EXPECT_TRUE(std::isnan(s.eccentric_anomaly_rad));
}

TEST(HeliocentricXyz, AtJ2000) {
  const struct {
    const char* what;
    const OrbitalElements& elements;
    Vec3 expected;
    // The barycentre's z of -2.58e-7 is smaller than six_decimals, so with that tolerance even a
    // zero would pass.
    double z_tolerance;
  } cases[] = {
      {"Mercury", planet_elements[2], {-0.130089, -0.447292, -0.024599}, six_decimals},
      {"Earth-Moon barycentre",
       earth_moon_barycentre_elements,
       {-0.177171, 0.967214, -0.000000258},
       5e-10},
      {"Jupiter", planet_elements[5], {3.998321, 2.945711, -0.101718}, six_decimals},
  };
  for (const auto& c : cases) {
    const Vec3 v = heliocentric_ecliptic_xyz(c.elements, 0.0);
    EXPECT_NEAR(v.x, c.expected.x, six_decimals) << c.what;
    EXPECT_NEAR(v.y, c.expected.y, six_decimals) << c.what;
    EXPECT_NEAR(v.z, c.expected.z, c.z_tolerance) << c.what;
  }
}

// The range is above -180 up to and including 180: 720 - 539 = 181 becomes -179, while 180 stays.
TEST(MeanAnomaly, ShiftedIntoHalfOpenRange) {
  const struct {
    double l_deg, peri_deg, expected;
  } cases[] = {
      {180.0, 0.0, 180.0}, {180.5, 0.0, -179.5}, {-4.55343205, -23.94362959, 19.39019754},
      {10.0, 370.0, 0.0},  {0.0, 90.0, -90.0},   {720.0, 539.0, -179.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(mean_anomaly_deg(c.l_deg, c.peri_deg), c.expected, 1e-12)
        << c.l_deg << " - " << c.peri_deg;
  }
  EXPECT_EQ(mean_anomaly_deg(180.0, 0.0), 180.0);
}

TEST(PlanetElements, TableIsIndexedByBodyOrdinal) {
  EXPECT_EQ(planet_elements[static_cast<std::size_t>(Body::mercury)].a0, 0.38709927);
  EXPECT_EQ(planet_elements[static_cast<std::size_t>(Body::mars)].l0_deg, -4.55343205);
  EXPECT_EQ(planet_elements[static_cast<std::size_t>(Body::saturn)].node_rate, -0.28867794);
  EXPECT_EQ(earth_moon_barycentre_elements.i0_deg, -0.00001531);
}

}  // namespace
}  // namespace orvane::core
