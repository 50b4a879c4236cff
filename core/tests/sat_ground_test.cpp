#include <gtest/gtest.h>

#include <cmath>

#include "element_fixtures.hpp"
#include "orvane/core/sat/ground.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double one_millimetre_km = 1e-6;
constexpr double iss_epoch_jd = 2454730.01782528;

double distance_km(const EarthFixed& a, const EarthFixed& b) {
  return std::hypot(a.x_km - b.x_km, a.y_km - b.y_km, a.z_km - b.z_km);
}

TEST(SatGround, FootprintIsTheHorizonCircleOfTheMeanSphere) {
  struct Case {
    double altitude_km, radius_km, tolerance_km;
  };
  // 420 km (a space station: 20.256 degrees of arc), 35786 km (the geostationary ring, 81.308
  // degrees) and the heights with nothing to see from.
  const Case cases[] = {
      {420.0, 2252.39, 0.01}, {35786.0, 9041.02, 0.01}, {0.0, 0.0, 0.0},
      {-3.0, 0.0, 0.0},       {std::nan(""), 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(footprint_radius_km(c.altitude_km), c.radius_km, c.tolerance_km) << c.altitude_km;
  }
}

TEST(SatGround, SunInTheZenithFollowsTheSeasonsAndTheClock) {
  struct Case {
    const char* what;
    double jd, latitude_deg;
  };
  // The declination at the equinox and the solstices. The longitude is the Sun's hour angle
  // at Greenwich, 15 degrees an hour from noon, up to the equation of time (under 17 minutes,
  // so 4.2 degrees).
  const Case cases[] = {
      {"2024 March equinox 03:06 UTC", 2460389.629, 0.0},
      {"2024 June solstice 20:51 UTC", 2460482.369, 23.44},
      {"2024 December solstice 09:21 UTC", 2460665.890, -23.44},
  };
  for (const Case& c : cases) {
    const GroundPoint p = sub_solar_point(sun_position_earth_fixed_km(c.jd));
    EXPECT_NEAR(p.latitude_deg, c.latitude_deg, 0.05) << c.what;
    const double ut_hours = std::fmod(c.jd + 0.5, 1.0) * 24.0;
    double noon_longitude = (12.0 - ut_hours) * 15.0;
    if (noon_longitude <= -180.0) noon_longitude += 360.0;
    EXPECT_NEAR(p.longitude_deg, noon_longitude, 4.2) << c.what;
  }
}

// The world map and the sky map must show one satellite at one place: every track point,
// turned back into the Earth-fixed frame, is the position the sky's altitude and azimuth
// come from.
TEST(SatGround, TrackIsTheSkysEarthFixedPosition) {
  const ElementSet e = fixtures::iss();
  const auto sky = SatelliteTrack::create(e, Observer{});
  ASSERT_TRUE(sky);
  const double jd = iss_epoch_jd + 0.3;
  const auto track = ground_track(e, jd, 10.0, 20.0, 30.0);
  ASSERT_TRUE(track);
  ASSERT_EQ(track->points.size(), 61u);  // 20 before, the instant itself, 40 after
  EXPECT_DOUBLE_EQ(track->points[20].jd, jd);
  for (const GroundTrackPoint& p : track->points) {
    const auto at = sky->earth_fixed(p.jd);
    ASSERT_TRUE(at);
    const Geodetic g{p.where.latitude_deg, p.where.longitude_deg, p.where.altitude_km * 1000.0};
    EXPECT_LT(distance_km(earth_fixed_of(g), *at), one_millimetre_km) << p.jd;
    EXPECT_GT(p.where.longitude_deg, -180.0);
    EXPECT_LE(p.where.longitude_deg, 180.0);
  }
  const GroundTrackPoint& mid = track->points[20];
  EXPECT_EQ(track->now.latitude_deg, mid.where.latitude_deg);
  EXPECT_EQ(track->now.longitude_deg, mid.where.longitude_deg);
  EXPECT_EQ(track->footprint_radius_km, footprint_radius_km(track->now.altitude_km));
  // A low orbit at about 7.7 km/s, some 350 km up in 2008, once every 91.6 minutes.
  EXPECT_NEAR(track->speed_km_s, 7.7, 0.1);
  EXPECT_NEAR(track->now.altitude_km, 350.0, 30.0);
  EXPECT_NEAR(orbital_period_min(e), 91.6, 0.1);
}

TEST(SatGround, TrackSpansAndSteps) {
  struct Case {
    double before_min, after_min, step_s;
    std::size_t points;
  };
  const Case cases[] = {
      {0.0, 0.0, 30.0, 1},  // the instant alone
      {1.0, 0.0, 30.0, 3},  // -60 s, -30 s, now
      {0.0, 1.0, 25.0, 3},  // now, 25 s, 50 s: the grid stops short of the end
      {1440.0, 1440.0, 300.0, 577},
  };
  for (const Case& c : cases) {
    const auto track =
        ground_track(fixtures::iss(), iss_epoch_jd, c.before_min, c.after_min, c.step_s);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->points.size(), c.points) << c.before_min << " " << c.after_min;
  }
}

TEST(SatGround, SunlitFollowsTheUmbra) {
  // Over a whole orbit a low satellite spends some time in the Earth's shadow and the rest in
  // sunlight; the sub-point of each agrees with in_umbra at that instant.
  const auto track = ground_track(fixtures::iss(), iss_epoch_jd, 0.0, 92.0, 60.0);
  ASSERT_TRUE(track);
  std::size_t lit = 0;
  for (const GroundTrackPoint& p : track->points) lit += p.where.sunlit ? 1 : 0;
  EXPECT_GT(lit, track->points.size() / 2);
  EXPECT_LT(lit, track->points.size());
}

TEST(SatGround, RefusedElementsAreAValue) {
  ElementSet e = fixtures::iss();
  e.eccentricity = 1.5;
  const auto track = ground_track(e, iss_epoch_jd, 10.0, 10.0, 30.0);
  ASSERT_FALSE(track);
  EXPECT_EQ(track.error().kind, SatPositionError::Kind::ElementsRejected);
}

TEST(SatGround, PreparedSubPointIsTheTracksPoint) {
  const ElementSet e = fixtures::molniya();
  const double jd = whole_second_epoch_jd(e) + 1.25;
  const auto track = ground_track(e, jd, 0.0, 0.0, 30.0);
  ASSERT_TRUE(track);
  const auto p =
      sub_point_at(prepare_satellite(e), earth_rotation(jd), sun_position_earth_fixed_km(jd), jd);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->latitude_deg, track->now.latitude_deg);
  EXPECT_EQ(p->longitude_deg, track->now.longitude_deg);
  EXPECT_EQ(p->altitude_km, track->now.altitude_km);
  EXPECT_FALSE(sub_point_at(PreparedSatellite{}, earth_rotation(jd), Vec3{1, 0, 0}, jd));
}

}  // namespace
}  // namespace orvane::core
