#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "element_fixtures.hpp"
#include "orvane/core/bodies.hpp"
#include "orvane/core/sat/magnitude.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/shadow.hpp"
#include "orvane/core/units.hpp"
#include "shadow_fixture.hpp"

namespace orvane::core {
namespace {

using fixtures::Crossing;
using fixtures::read_shadow_crossings;

constexpr double one_second_days = 1.0 / 86400.0;

// ---- The Sun as a position ----

TEST(SunPosition, IsTheCoreSunOneAstronomicalUnitAway) {
  for (const double jd : {2451545.0, 2448908.5, 2460000.25}) {
    const Vec3 s = sun_position_teme_km(jd);
    const Equatorial e = body_equatorial(Body::sun, jd);
    EXPECT_NEAR(std::hypot(s.x, s.y, s.z), astronomical_unit_km, 1e-6);
    EXPECT_NEAR(normalize_deg(std::atan2(s.y, s.x) * rad_to_deg), e.ra_deg, 1e-9);
    EXPECT_NEAR(std::asin(s.z / astronomical_unit_km) * rad_to_deg, e.dec_deg, 1e-9);
    // Turning into the Earth-fixed frame keeps the length and the declination.
    const Vec3 f = sun_position_earth_fixed_km(jd);
    EXPECT_NEAR(std::hypot(f.x, f.y, f.z), astronomical_unit_km, 1e-6);
    EXPECT_DOUBLE_EQ(f.z, s.z);
  }
}

// ---- The umbra, with the Sun along +x ----

TEST(Umbra, ConeBehindTheEarth) {
  const Vec3 sun{astronomical_unit_km, 0.0, 0.0};
  // The cone narrows away from the Sun: its radius at distance d behind the centre is about
  // 6378.137 - d * 0.00461 km (the Sun's radius less the Earth's, over their distance), and
  // it ends about 1.385 million km behind the Earth.
  struct Case {
    const char* what;
    Vec3 at;
    bool umbra;
  };
  const Case cases[] = {
      {"sunward side", {7000.0, 0.0, 0.0}, false},
      {"straight behind, low orbit", {-7000.0, 0.0, 0.0}, true},
      {"beside the Earth, on the terminator plane", {0.0, 6500.0, 0.0}, false},
      {"behind, just inside the cone edge", {-7000.0, 6340.0, 0.0}, true},
      {"behind, just outside it (penumbra)", {-7000.0, 6360.0, 0.0}, false},
      {"geostationary distance, on the axis", {-42164.0, 0.0, 0.0}, true},
      {"geostationary distance, off by 6300 km", {0.0, 0.0, 6300.0}, false},
      {"past the cone's apex", {-1.4e6, 0.0, 0.0}, false},
      {"short of the apex", {-1.3e6, 0.0, 0.0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(in_umbra(c.at, sun), c.umbra) << c.what;
}

// ---- Entries and exits against an independent computation ----

// Where the core puts the crossings: 10-second samples, each change bisected to a millisecond.
std::vector<Crossing> core_crossings(const ElementSet& e, double start_jd, double days) {
  const auto track = SatelliteTrack::create(e, default_observer());
  EXPECT_TRUE(track.has_value());
  const auto shadowed = [&](double jd) {
    const auto p = track->earth_fixed(jd);
    EXPECT_TRUE(p.has_value());
    return in_umbra(Vec3{p->x_km, p->y_km, p->z_km}, sun_position_earth_fixed_km(jd));
  };
  std::vector<Crossing> out;
  const double step = 10.0 * one_second_days;
  const auto steps = static_cast<int>(std::lround(days / step));
  bool before = shadowed(start_jd);
  for (int i = 1; i <= steps; ++i) {
    const double t = start_jd + i * step;
    const bool now = shadowed(t);
    if (now != before) {
      double lo = t - step, hi = t;
      while ((hi - lo) > 0.001 * one_second_days) {
        const double mid = (lo + hi) * 0.5;
        (shadowed(mid) == before ? lo : hi) = mid;
      }
      out.push_back({now, (lo + hi) * 0.5});
    }
    before = now;
  }
  return out;
}

TEST(Umbra, EntriesAndExitsMatchTheIndependentComputation) {
  // The two Suns differ by up to about 0.01 degree, which moves the shadow edge by a kilometre
  // or so: a tenth of a second of flight in the low orbit, a little more where the 12-hour
  // orbit meets the shadow, slowly and at a slant. Seen: 0.13 s and 0.18 s.
  struct Set {
    const char* name;
    ElementSet elements;
    double tolerance_s;
  };
  const Set sets[] = {{"iss", fixtures::iss(), 0.5}, {"molniya", fixtures::molniya(), 1.0}};
  const auto expected = read_shadow_crossings();
  ASSERT_EQ(expected.size(), std::size(sets));
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(sets[k].name);
    ASSERT_EQ(expected[k].name, sets[k].name);
    const auto found = core_crossings(sets[k].elements, expected[k].start_jd, expected[k].days);
    ASSERT_EQ(found.size(), expected[k].crossings.size());
    ASSERT_GT(found.size(), 4u);
    double worst_s = 0.0;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].entry, expected[k].crossings[i].entry) << i;
      worst_s = std::max(worst_s, std::fabs(found[i].jd - expected[k].crossings[i].jd) * 86400.0);
    }
    EXPECT_LT(worst_s, sets[k].tolerance_s);
  }
}

// ---- Magnitude ----

TEST(Magnitude, FormulaAtKnownPoints) {
  struct Case {
    double standard, range_km, phase_deg;
    std::optional<double> expected;
  };
  const Case cases[] = {
      // Half lit at 1000 km is the standard magnitude itself.
      {-1.8, 1000.0, 90.0, -1.8},
      {4.0, 1000.0, 90.0, 4.0},
      // Ten times further is five magnitudes fainter.
      {-1.8, 10000.0, 90.0, 3.2},
      // Fully lit: the phase term is pi.
      {-1.8, 1000.0, 0.0, -1.8 - 2.5 * std::log10(3.141592653589793)},
      // From straight behind nothing lit is seen.
      {-1.8, 1000.0, 180.0, std::nullopt},
      {-1.8, 0.0, 90.0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto m = apparent_magnitude(c.standard, c.range_km, c.phase_deg);
    ASSERT_EQ(m.has_value(), c.expected.has_value()) << c.range_km << " " << c.phase_deg;
    if (m) {
      EXPECT_NEAR(*m, *c.expected, 1e-12) << c.range_km << " " << c.phase_deg;
    }
  }
}

TEST(Magnitude, PhaseAngleAtTheSatellite) {
  const Vec3 sat{7000.0, 0.0, 0.0};
  const Vec3 sun{astronomical_unit_km, 0.0, 0.0};
  struct Case {
    Vec3 observer;
    double phase_deg;
  };
  const Case cases[] = {
      {{6000.0, 0.0, 0.0}, 180.0},    // the observer sees only the night side
      {{8000.0, 0.0, 0.0}, 0.0},      // the Sun behind the observer
      {{7000.0, 1000.0, 0.0}, 90.0},  // off to the side
  };
  for (const auto& c : cases)
    EXPECT_NEAR(phase_angle_deg(sat, sun, c.observer), c.phase_deg, 1e-6) << c.phase_deg;
}

}  // namespace
}  // namespace orvane::core
