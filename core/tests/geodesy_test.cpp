#include "orvane/core/geodesy.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double nanodegree = 1e-9;
constexpr double one_millimetre_m = 1e-3;
constexpr double one_micrometre_km = 1e-9;

// Longitudes are compared on the circle: 180 and -180 are one meridian.
double longitude_gap_deg(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

TEST(Geodesy, EllipsoidIsTheDefinedOne) {
  // The two defining numbers and what follows from them, as published.
  EXPECT_EQ(wgs84_equatorial_radius_km, 6378.137);
  EXPECT_NEAR(1.0 / wgs84_flattening, 298.257223563, 1e-9);
  EXPECT_NEAR(wgs84_polar_radius_km, 6356.7523142, 1e-7);
  EXPECT_NEAR(wgs84_e2, 0.00669437999014, 1e-14);
}

// Points whose Earth-fixed place was worked out apart, to 40 digits with the exact sines of
// 30, 45 and 60 degrees, and the axis and equator points the ellipsoid fixes by itself.
TEST(Geodesy, KnownPointsBothWays) {
  struct Case {
    const char* what;
    Geodetic place;
    EarthFixed position;
  };
  const Case cases[] = {
      {"equator, prime meridian", {0.0, 0.0, 0.0}, {6378.137, 0.0, 0.0}},
      {"equator, 90 east", {0.0, 90.0, 0.0}, {0.0, 6378.137, 0.0}},
      {"equator, 90 west, 1 km up", {0.0, -90.0, 1000.0}, {0.0, -6379.137, 0.0}},
      {"north pole", {90.0, 0.0, 0.0}, {0.0, 0.0, 6356.752314245179}},
      {"south pole, 400 km up", {-90.0, 0.0, 400e3}, {0.0, 0.0, -6756.752314245179}},
      {"30 north", {30.0, 0.0, 0.0}, {5528.256639292835723, 0.0, 3170.373735383637767}},
      {"30 north, 400 m up", {30.0, 0.0, 400.0}, {5528.603049454349499, 0.0, 3170.573735383637767}},
      {"45 south", {-45.0, 0.0, 0.0}, {4517.590878848931027, 0.0, -4487.348408865919817}},
      {"45 north on the antimeridian, 400 m up",
       {45.0, 180.0, 400.0},
       {-4517.873721561405646, 0.0, 4487.631251578394436}},
      {"60 north", {60.0, 0.0, 0.0}, {3197.104586923947234, 0.0, 5500.477133938639179}},
      {"60 north, 90 west, 400 m up",
       {60.0, -90.0, 400.0},
       {0.0, -3197.304586923947234, 5500.823544100152954}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EarthFixed f = earth_fixed_of(c.place);
    EXPECT_NEAR(f.x_km, c.position.x_km, one_micrometre_km);
    EXPECT_NEAR(f.y_km, c.position.y_km, one_micrometre_km);
    EXPECT_NEAR(f.z_km, c.position.z_km, one_micrometre_km);
    const Geodetic g = geodetic_of(c.position);
    EXPECT_NEAR(g.latitude_deg, c.place.latitude_deg, nanodegree);
    // On the axis any longitude is right; 0 is the one given.
    if (std::fabs(c.place.latitude_deg) < 90.0) {
      EXPECT_LE(longitude_gap_deg(g.longitude_deg, c.place.longitude_deg), nanodegree);
    }
    EXPECT_NEAR(g.height_m, c.place.height_m, one_millimetre_m);
  }
}

TEST(Geodesy, RoundTripsFromTheGroundToBeyondTheGeostationaryOrbit) {
  const double latitudes[] = {-90.0, -89.9999999, -66.5, -45.0, -1e-7, 0.0,
                              1e-7,  33.749,      45.0,  71.3,  89.99, 90.0};
  const double longitudes[] = {-180.0, -179.9999999, -84.388,     -0.5, 0.0,
                               1e-8,   90.0,         179.9999999, 180.0};
  // From the Dead Sea's shore to the Moon's distance.
  const double heights_m[] = {-430.0, 0.0, 8848.0, 420e3, 20200e3, 35786e3, 384400e3};
  for (const double lat : latitudes) {
    for (const double lon : longitudes) {
      for (const double h : heights_m) {
        SCOPED_TRACE(testing::Message() << lat << ", " << lon << ", " << h << " m");
        const Geodetic g = geodetic_of(earth_fixed_of({lat, lon, h}));
        EXPECT_NEAR(g.latitude_deg, lat, nanodegree);
        EXPECT_NEAR(g.height_m, h, one_millimetre_m);
        EXPECT_GE(g.latitude_deg, -90.0);
        EXPECT_LE(g.latitude_deg, 90.0);
        EXPECT_GT(g.longitude_deg, -180.0);
        EXPECT_LE(g.longitude_deg, 180.0);
        // The poles have every longitude; the round trip keeps it a hair away from them.
        if (std::fabs(lat) < 90.0) {
          EXPECT_LE(longitude_gap_deg(g.longitude_deg, lon), nanodegree);
        }
      }
    }
  }
}

TEST(Geodesy, AntimeridianReadsAsEast) {
  // Both sides of the -x half-plane's edge, and the edge itself with either sign of zero.
  struct Case {
    double y_km;
    double longitude_deg;
  };
  const Case cases[] = {{0.0, 180.0}, {-0.0, 180.0}, {1e-9, 180.0}, {-1e-9, -180.0}};
  for (const Case& c : cases) {
    const Geodetic g = geodetic_of({-7000.0, c.y_km, 0.0});
    EXPECT_NEAR(g.longitude_deg, c.longitude_deg, nanodegree) << c.y_km;
    EXPECT_LE(g.longitude_deg, 180.0);
    EXPECT_GT(g.longitude_deg, -180.0);
  }
}

TEST(Geodesy, DegenerateAndDeepPointsStayFinite) {
  const EarthFixed points[] = {
      {0.0, 0.0, 0.0}, {1e-12, 0.0, 0.0}, {0.0, 0.0, -1.0}, {10.0, 10.0, 1.0}, {30.0, 0.0, -5.0}};
  for (const EarthFixed& p : points) {
    const Geodetic g = geodetic_of(p);
    EXPECT_TRUE(std::isfinite(g.latitude_deg) && std::isfinite(g.longitude_deg) &&
                std::isfinite(g.height_m))
        << p.x_km << ", " << p.y_km << ", " << p.z_km;
    EXPECT_LE(std::fabs(g.latitude_deg), 90.0);
  }
  // The centre is below every point of the ellipsoid: the answer says so through its height.
  EXPECT_NEAR(geodetic_of({0.0, 0.0, 0.0}).height_m, -6378137.0, one_millimetre_m);
  EXPECT_NEAR(geodetic_of({0.0, 0.0, -1.0}).height_m, -6355752.314245179, one_millimetre_m);
}

// Distances along the ground on the mean sphere: quarter and half circles are exact multiples
// of the radius, and two city pairs against the published spherical distances (R = 6371.0088).
TEST(Geodesy, GreatCircleDistances) {
  constexpr double quarter_km = mean_earth_radius_km * 1.5707963267948966;
  constexpr double one_metre_km = 1e-3;
  const struct {
    const char* what;
    double lat_a, lon_a, lat_b, lon_b;
    double km;
  } cases[] = {
      {"same point", 33.749, -84.388, 33.749, -84.388, 0.0},
      {"equator to pole", 0.0, 10.0, 90.0, 0.0, quarter_km},
      {"a quarter of the equator", 0.0, 0.0, 0.0, 90.0, quarter_km},
      {"antipodes", 45.0, 30.0, -45.0, -150.0, 2.0 * quarter_km},
      {"across the date line", 0.0, 179.5, 0.0, -179.5, mean_earth_radius_km * deg_to_rad},
      // Worked out apart with the haversine formula at 30 digits (mpmath).
      {"London to Paris", 51.5074, -0.1278, 48.8566, 2.3522, 343.5565349},
      {"Atlanta to Tokyo", 33.749, -84.388, 35.6895, 139.69171, 11037.9294010},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(great_circle_km(c.lat_a, c.lon_a, c.lat_b, c.lon_b), c.km, one_metre_km) << c.what;
    EXPECT_NEAR(great_circle_km(c.lat_b, c.lon_b, c.lat_a, c.lon_a), c.km, one_metre_km)
        << c.what << ", the other way";
  }
}

}  // namespace
}  // namespace orvane::core
