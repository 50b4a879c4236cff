#include "orvane/core/sky.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "element_fixtures.hpp"
#include "orvane/core/bodies.hpp"
#include "orvane/core/planets.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

using namespace std::chrono;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SkyLimits, StrictComparisonsAndNaN) {
  const struct {
    double altitude_deg;
    bool celestial, star, satellite;
  } cases[] = {
      {-1.9, true, false, false}, {-2.0, false, false, false}, {-2.0000000001, false, false, false},
      {0.0, true, false, false},  {-0.0, true, false, false},  {1e-300, true, true, true},
      {45.0, true, true, true},   {nan, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(celestial_listed(c.altitude_deg), c.celestial) << c.altitude_deg;
    EXPECT_EQ(star_listed(c.altitude_deg), c.star) << c.altitude_deg;
    EXPECT_EQ(satellite_listed(c.altitude_deg), c.satellite) << c.altitude_deg;
  }
}

// The fraction takes the shortest of 0, 3, 6 or 9 digits that loses nothing: 120000000 ns prints
// as .120, but 123456700 ns needs all nine digits because its last three are 700.
TEST(Timestamp, FractionHasNoneThreeSixOrNineDigits) {
  const sys_time<nanoseconds> base = sys_days{year{2025} / January / 2} + 3h + 4min + 5s;
  const struct {
    long long nanos;
    const char* text;
  } cases[] = {
      {0, "2025-01-02T03:04:05+00:00"},
      {120000000, "2025-01-02T03:04:05.120+00:00"},
      {1000000, "2025-01-02T03:04:05.001+00:00"},
      {123456000, "2025-01-02T03:04:05.123456+00:00"},
      {1000, "2025-01-02T03:04:05.000001+00:00"},
      {123456700, "2025-01-02T03:04:05.123456700+00:00"},
      {1, "2025-01-02T03:04:05.000000001+00:00"},
      {999999999, "2025-01-02T03:04:05.999999999+00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_timestamp_utc(base + nanoseconds(c.nanos)), c.text) << c.nanos;
  EXPECT_EQ(format_timestamp_utc(sys_days{year{1970} / January / 1}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_timestamp_utc(sys_days{year{2024} / December / 31} + 23h + 59min + 59s),
            "2024-12-31T23:59:59+00:00");
}

const Observer atlanta = default_observer();
const double test_jd = 2460676.5 + 0.3;  // 2025-01-01 07:12 UTC

// A star sitting exactly on the mathematical horizon. Exact zeros are rare in floating point,
// so the declination and right ascension are stepped until the conversion gives 0.0.
std::optional<Star> star_at_exactly_zero_altitude() {
  const double lst = normalize_deg(gmst_deg(test_jd) + atlanta.longitude_deg);
  const double phi = atlanta.latitude_deg * deg_to_rad;
  for (int j = 1; j < 3000; ++j) {
    const double dec = j * 0.01;
    const double d = dec * deg_to_rad;
    // Setting the altitude to zero in sin(alt) = sin(d)sin(phi) + cos(d)cos(phi)cos(h) leaves
    // cos(h) = -tan(d)tan(phi). Declinations stay below 30 degrees, which keeps the acos argument
    // inside its domain at the observer's latitude.
    const double h0 =
        std::acos(-(std::sin(d) * std::sin(phi)) / (std::cos(d) * std::cos(phi))) * rad_to_deg;
    // The hour angle is sidereal time minus right ascension, so subtracting h0 puts the star on
    // the western horizon.
    double ra = normalize_deg(lst - h0);
    // Going back 64 representable values first lets the 128 forward steps cover both sides of the
    // rounded estimate.
    for (int k = 0; k < 64; ++k) ra = std::nextafter(ra, -1.0);
    for (int k = 0; k < 128; ++k, ra = std::nextafter(ra, 400.0)) {
      if (equatorial_to_horizontal(ra, dec, atlanta, test_jd).altitude_deg == 0.0) {
        return Star{7, std::nullopt, ra, dec, 1.0};
      }
    }
  }
  return std::nullopt;
}

TEST(CollectStars, KeepsCatalogOrderDropsTheHorizonAndCopiesNames) {
  const auto on_horizon = star_at_exactly_zero_altitude();
  // The search can come back empty, and the optional is dereferenced in the list below, so the
  // test must stop here in that case.
  ASSERT_TRUE(on_horizon.has_value());
  // The north celestial pole region is always up from Atlanta; the south one never is.
  const std::vector<Star> stars{
      {1, "Polaris", 37.95, 89.26, 1.97}, {2, std::nullopt, 200.0, -80.0, 4.0}, *on_horizon,
      {3, std::nullopt, 10.0, 75.0, 5.5}, {4, "Kochab", 222.68, 74.16, 2.08},
  };
  const auto got = collect_stars(stars, atlanta, test_jd);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].hip, 1);
  EXPECT_EQ(got[0].name, std::optional<std::string>("Polaris"));
  EXPECT_EQ(got[1].hip, 3);
  EXPECT_EQ(got[1].name, std::nullopt);
  EXPECT_EQ(got[2].hip, 4);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Maps each result to its source. Indices 1 and 2 of the input, the southern star and the one
    // on the horizon, are dropped, so results 0, 1, 2 come from inputs 0, 3, 4.
    const Star& s = i == 0 ? stars[0] : i == 1 ? stars[3] : stars[4];
    const AltAz p = equatorial_to_horizontal(s.ra_deg, s.dec_deg, atlanta, test_jd);
    EXPECT_EQ(got[i].altitude_deg, p.altitude_deg);
    EXPECT_EQ(got[i].azimuth_deg, p.azimuth_deg);
    EXPECT_EQ(got[i].mag, s.mag);
  }
}

TEST(CollectCelestials, BodyOrderAndOnlyBodiesAboveTheLimit) {
  // Over a day every body rises and sets; whatever is listed must be above -2 and in order.
  for (double jd = test_jd; jd < test_jd + 1.0; jd += 1.0 / 24.0) {
    const auto got = collect_celestials(atlanta, jd);
    // Walks the result in step with all_bodies and advances only for bodies above the limit, which
    // checks order and completeness together.
    std::size_t next = 0;
    for (Body b : all_bodies) {
      const AltAz p = body_alt_az(b, atlanta, jd);
      if (p.altitude_deg <= -2.0) continue;
      // Stops the test before got[next] reads past the end when a body is missing.
      ASSERT_LT(next, got.size());
      EXPECT_EQ(got[next].body, body_name(b));
      EXPECT_EQ(got[next].altitude_deg, p.altitude_deg);
      ++next;
    }
    // Catches surplus entries, which the loop over bodies cannot see.
    EXPECT_EQ(next, got.size());
  }
}

// A near-circular geostationary orbit placed over `longitude_deg` at the epoch.
ElementSet geostationary_over(double longitude_deg, sys_time<nanoseconds> epoch) {
  ElementSet e;
  e.epoch_utc = epoch;
  e.mean_motion_rev_per_day = 1.00273791;
  e.eccentricity = 0.0002;
  e.inclination_deg = 0.05;
  // Reads the epoch from the element set, so epoch_utc has to be assigned before this call.
  const double epoch_jd = whole_second_epoch_jd(e);
  // Sidereal time plus longitude is the direction of that meridian among the stars. The node and
  // perigee are not set here, so the mean anomaly alone carries the satellite to it.
  e.mean_anomaly_deg = normalize_deg(gmst_deg(epoch_jd) + longitude_deg);
  return e;
}

TEST(CollectSatellites, OneFailsOneBelowOneAbove) {
  const sys_time<nanoseconds> epoch = sys_days{year{2025} / January / 1};
  ElementSet broken = geostationary_over(0.0, epoch);
  broken.eccentricity = 1.5;  // not an orbit: refused
  const std::vector<TleEntry> tles{
      {"BROKEN", broken},
      {"GEO WEST", geostationary_over(-84.0, epoch)},  // nearly overhead for Atlanta
      {"GEO EAST", geostationary_over(96.0, epoch)},   // the far side of the Earth
  };
  // The date is 0.01 day, or 864 seconds, after the epoch.
  const double jd =
      unix_epoch_jd + duration_cast<seconds>(epoch.time_since_epoch()).count() / 86400.0 + 0.01;
  // These two checks establish that the records are left out for different reasons: the first has
  // no position at all, the second has one below the horizon.
  ASSERT_FALSE(satellite_alt_az(tles[0].elements, atlanta, jd).has_value());
  ASSERT_LT(satellite_alt_az(tles[2].elements, atlanta, jd)->altitude_deg, 0.0);

  const auto plain = collect_satellites(tles, atlanta, jd);
  const auto prepared_list = prepare_satellites(tles);
  const auto prepared = collect_satellites(tles, prepared_list, atlanta, jd);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].name, "GEO WEST");
  EXPECT_GT(plain[0].altitude_deg, 40.0);
  ASSERT_EQ(prepared.size(), 1u);
  EXPECT_EQ(prepared[0].name, plain[0].name);
  EXPECT_EQ(prepared[0].altitude_deg, plain[0].altitude_deg);  // bit for bit
  EXPECT_EQ(prepared[0].azimuth_deg, plain[0].azimuth_deg);
  // The record that cannot be propagated still has a slot, holding an empty propagator, so index 0
  // here matches index 0 of tles.
  EXPECT_FALSE(prepared_list[0].propagator.has_value());
}

TEST(CollectSatellites, PreparedPropagatorsGiveTheSameAnswersAsFreshOnes) {
  const sys_time<nanoseconds> epoch = sys_days{year{2025} / March / 20} + 6h + 123456789ns;
  std::vector<TleEntry> tles;
  for (int i = 0; i < 24; ++i) {
    ElementSet e = geostationary_over(i * 15.0, epoch);
    // Low, medium and high orbits of every inclination, so near-earth, deep-space and
    // resonant branches all run.
    const double rev_per_day[] = {15.5, 13.8, 2.006, 1.0027};
    e.mean_motion_rev_per_day = rev_per_day[i % 4];
    e.eccentricity = i % 4 == 2 ? 0.7 : 0.001 * i;
    e.inclination_deg = 7.5 * (i % 13);
    e.right_ascension_deg = 13.0 * i;
    e.bstar = 1e-5 * (i % 3);
    tles.push_back({"SAT " + std::to_string(i), e});
  }
  const auto prepared = prepare_satellites(tles);
  const SatelliteScreen screen(prepared);
  const double jd0 =
      unix_epoch_jd + duration_cast<seconds>(epoch.time_since_epoch()).count() / 86400.0;
  std::size_t shown = 0;
  for (double days : {0.0, 0.37, 3.0, 12.5}) {
    const auto a = collect_satellites(tles, atlanta, jd0 + days);
    shown += a.size();
    const auto b = collect_satellites(tles, prepared, atlanta, jd0 + days);
    const auto c = collect_satellites(tles, prepared, screen, atlanta, jd0 + days);
    ASSERT_EQ(a.size(), b.size()) << days;
    ASSERT_EQ(a.size(), c.size()) << days;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].name, b[i].name);
      EXPECT_EQ(a[i].altitude_deg, b[i].altitude_deg);
      EXPECT_EQ(a[i].azimuth_deg, b[i].azimuth_deg);
      EXPECT_EQ(a[i].name, c[i].name);
      EXPECT_EQ(a[i].altitude_deg, c[i].altitude_deg);
      EXPECT_EQ(a[i].azimuth_deg, c[i].azimuth_deg);
    }
  }
  EXPECT_GT(shown, 8u);
}

// The satellite `e` with its mean anomaly set to `anomaly_deg`.
ElementSet at_anomaly(ElementSet e, double anomaly_deg) {
  e.mean_anomaly_deg = anomaly_deg;
  return e;
}

bool stands_up(const ElementSet& e, double jd) {
  const auto p = satellite_alt_az(e, atlanta, jd);
  return p && satellite_listed(p->altitude_deg);
}

// The mean anomalies at which `e` stands on the listing altitude at `jd`, each the last one
// before the listing changes, to the last bit.
std::vector<double> listing_edges(const ElementSet& e, double jd) {
  std::vector<double> edges;
  for (int k = 0; k < 360; ++k) {
    double lo = k, hi = k + 1;
    const bool up_lo = stands_up(at_anomaly(e, lo), jd);
    if (up_lo == stands_up(at_anomaly(e, hi), jd)) continue;
    for (;;) {
      const double mid = 0.5 * (lo + hi);
      if (mid == lo || mid == hi) break;
      (stands_up(at_anomaly(e, mid), jd) == up_lo ? lo : hi) = mid;
    }
    edges.push_back(lo);
  }
  return edges;
}

// Low orbits placed across the listing altitude from a hair to a degree either side of it (and
// so on both sides of the lanes' margin), mixed with entries the lanes do not carry: the
// screened collection lists exactly what the scalar one does, and every satellite the screen
// spares the scalar path is one the scalar path leaves out.
TEST(CollectSatellites, ScreenNeverDropsASatelliteAtTheListingEdge) {
  const ElementSet iss = fixtures::iss();
  const double jd = whole_second_epoch_jd(iss) + 0.25;
  std::vector<TleEntry> tles;
  const sys_time<nanoseconds> geo_epoch = iss.epoch_utc;
  ElementSet broken = geostationary_over(0.0, geo_epoch);
  broken.eccentricity = 1.5;
  tles.push_back({"BROKEN", broken});
  tles.push_back({"GEO WEST", geostationary_over(-84.0, geo_epoch)});
  std::size_t edges_found = 0;
  const double offsets_deg[] = {0.0,  1e-13, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4,
                                1e-2, 0.05,  0.09,  0.11,  0.15, 0.3,  1.0};
  for (const double node_deg : {0.0, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0}) {
    ElementSet e = iss;
    e.right_ascension_deg = node_deg;
    for (const double edge : listing_edges(e, jd)) {
      ++edges_found;
      for (const double d : offsets_deg) {
        for (const double m : {edge - d, edge + d, std::nextafter(edge + d, 1e9)}) {
          tles.push_back(
              {"node " + std::to_string(node_deg) + " M " + std::to_string(m), at_anomaly(e, m)});
        }
      }
    }
  }
  tles.push_back({"GEO EAST", geostationary_over(96.0, geo_epoch)});
  ASSERT_GE(edges_found, 4u);

  const auto prepared = prepare_satellites(tles);
  const SatelliteScreen screen(prepared);
  ASSERT_EQ(screen.size(), tles.size());
  const auto scalar = collect_satellites(tles, prepared, atlanta, jd);
  const auto screened = collect_satellites(tles, prepared, screen, atlanta, jd);
  ASSERT_EQ(screened.size(), scalar.size());
  for (std::size_t i = 0; i < scalar.size(); ++i) {
    EXPECT_EQ(screened[i].name, scalar[i].name);
    EXPECT_EQ(screened[i].altitude_deg, scalar[i].altitude_deg);  // bit for bit
    EXPECT_EQ(screened[i].azimuth_deg, scalar[i].azimuth_deg);
  }

  // The table straddles the edge and the margin: some listed a hair above, some left out a
  // hair below, and some spared the scalar path.
  std::vector<std::uint8_t> needs_scalar;
  screen.screen(prepared, atlanta, jd, needs_scalar);
  ASSERT_EQ(needs_scalar.size(), tles.size());
  std::size_t hair_above = 0, hair_below = 0, spared = 0;
  for (std::size_t i = 0; i < tles.size(); ++i) {
    const auto p = satellite_alt_az(tles[i].elements, atlanta, jd);
    if (!needs_scalar[i]) {
      ++spared;
      EXPECT_FALSE(p && satellite_listed(p->altitude_deg)) << tles[i].name;
    }
    if (p && std::fabs(p->altitude_deg) < 1e-9) ++(p->altitude_deg > 0.0 ? hair_above : hair_below);
  }
  EXPECT_GT(hair_above, 8u);
  EXPECT_GT(hair_below, 8u);
  EXPECT_GT(spared, 8u);

  // A screen built for another list screens nothing, and changes nothing.
  const SatelliteScreen other(std::span<const PreparedSatellite>(prepared).first(10));
  const auto unscreened = collect_satellites(tles, prepared, other, atlanta, jd);
  ASSERT_EQ(unscreened.size(), scalar.size());
  for (std::size_t i = 0; i < scalar.size(); ++i)
    EXPECT_EQ(unscreened[i].altitude_deg, scalar[i].altitude_deg);
}

}  // namespace
}  // namespace orvane::core
