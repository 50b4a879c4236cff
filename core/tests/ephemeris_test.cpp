/*
 * Checks the apparent places of the Sun and the Moon, the offset from UTC to Terrestrial Time and
 * the rotation from GCRS to TEME. Each oracle row supplies a body, a Julian date and an observer;
 * the computed Earth-fixed vector goes through that observer's frame, and its direction and
 * distance are then held against the row separately. The other two tests carry their expected
 * numbers in the code.
 */
#include "orvane/core/ephemeris.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvane/core/observer.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double arcsec_deg = 1.0 / 3600.0;
constexpr double five_arcsec_deg = 5.0 * arcsec_deg;
// The distance only scales the disc: a hundred-thousandth of it is under 0.01" of radius.
constexpr double distance_fraction = 1e-5;

// Angle between two directions given as altitude and azimuth, degrees.
double angle_between_deg(double alt1, double az1, double alt2, double az2) {
  // East, north, up components, with azimuth counted from north through east: altitude 0 and
  // azimuth 90 give (1, 0, 0).
  const auto unit = [](double alt, double az) {
    const double a = alt * deg_to_rad;
    const double z = az * deg_to_rad;
    return Vec3{std::cos(a) * std::sin(z), std::cos(a) * std::cos(z), std::sin(a)};
  };
  const Vec3 u = unit(alt1, az1);
  const Vec3 v = unit(alt2, az2);
  const Vec3 c{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  // atan2 of the cross product's length and the dot product keeps its digits at a few arcseconds,
  // where acos of a cosine close to 1 would lose them.
  return std::atan2(std::hypot(c.x, c.y, c.z), u.x * v.x + u.y * v.y + u.z * v.z) * rad_to_deg;
}

struct OracleRow {
  Body body;
  double jd;
  Observer observer;
  double alt_deg, az_deg, distance_km;
};

// Topocentric places from tools/body_oracle.py (python3-erfa by another road: iterated light
// time, aberration written out, the CIO-based Earth orientation).
std::vector<OracleRow> read_oracle() {
  std::ifstream in(ORVANE_SOURCE_DIR "/core/tests/fixtures/body_oracle.txt");
  EXPECT_TRUE(in) << "fixture missing";
  std::vector<OracleRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string body;
    OracleRow r{};
    fields >> body >> r.jd >> r.observer.latitude_deg >> r.observer.longitude_deg >>
        r.observer.elevation_m >> r.alt_deg >> r.az_deg >> r.distance_km;
    r.body = body == "moon" ? Body::moon : Body::sun;
    rows.push_back(r);
  }
  return rows;
}

TEST(Ephemeris, AgreesWithTheIndependentComputationToFiveArcseconds) {
  const auto rows = read_oracle();
  // An empty or shortened fixture would run the loop below a few times or not at all and still
  // pass, so the row count is checked first.
  ASSERT_GE(rows.size(), 40u);
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(body_name(r.body)) + " at JD " + std::to_string(r.jd));
    const auto p = apparent_earth_fixed_km(r.body, r.jd);
    ASSERT_TRUE(p.has_value());
    const Topocentric t = topocentric(observer_frame(r.observer), p->x, p->y, p->z);
    const AltAz seen = alt_az_of(t);
    EXPECT_LE(angle_between_deg(seen.altitude_deg, seen.azimuth_deg, r.alt_deg, r.az_deg),
              five_arcsec_deg);
    EXPECT_NEAR(std::hypot(t.east_km, t.north_km, t.up_km), r.distance_km,
                r.distance_km * distance_fraction);
  }
}

TEST(Ephemeris, TerrestrialTimeFollowsTheLeapSeconds) {
  struct Case {
    const char* what;
    double jd_utc;
    double tt_minus_utc_s;
  };
  // Terrestrial Time is TAI plus 32.184 s, so 64.184 stands for 32 s of TAI minus UTC and 69.184
  // for 37 s.
  const Case cases[] = {
      {"J2000", 2451545.0, 64.184},
      {"the day before the last leap second", 2457753.5, 68.184},
      {"the day after it", 2457755.5, 69.184},
      {"past the table's end keeps its last value", 2465000.5, 69.184},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto offset = tt_minus_utc_s(c.jd_utc);
    ASSERT_TRUE(offset.has_value());
    EXPECT_NEAR(*offset, c.tt_minus_utc_s, 1e-6);
  }
  EXPECT_FALSE(tt_minus_utc_s(std::nan("")).has_value());
  EXPECT_FALSE(tt_minus_utc_s(INFINITY).has_value());
}

TEST(Ephemeris, TemeRotationTurnsThePoleByThePrecessionSince2000) {
  // The pole moves about 20" a year along the precession; by 2026 the GCRS pole lies about
  // 0.147 degrees from the pole of date. A rotation keeps lengths.
  const Rotation teme = gcrs_to_teme(2461400.5);
  const Vec3 pole = teme(Vec3{0.0, 0.0, 1.0});
  EXPECT_NEAR(std::acos(pole.z) * rad_to_deg, 0.147, 0.005);
  // sqrt(9 + 16 + 144) = 13, so the length is known exactly before the turn.
  const Vec3 v = teme(Vec3{3.0, -4.0, 12.0});
  EXPECT_NEAR(std::hypot(v.x, v.y, v.z), 13.0, 1e-12);
}

}  // namespace
}  // namespace orvane::core
