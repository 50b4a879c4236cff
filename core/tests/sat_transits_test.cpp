#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include "element_fixtures.hpp"
#include "orvane/core/ephemeris.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/transits.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double hundredth_second = 0.01;
constexpr double hundredth_second_days = hundredth_second / seconds_per_day;
constexpr double thirty_metres_km = 0.03;
constexpr double one_degree = 1.0;

const Observer home = default_observer();
constexpr double day_jd = 2461402.5;  // 2026-12-28T00:00Z, the day the cases are set in

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scale(double k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 unit(const Vec3& a) { return scale(1.0 / std::sqrt(dot(a, a)), a); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 observer_km(const Observer& o) {
  const ObserverFrame f = observer_frame(o);
  return {f.x_km, f.y_km, f.z_km};
}

Vec3 body_from(const Observer& o, Body body, double jd) {
  return sub(apparent_earth_fixed_km(body, jd).value(), observer_km(o));
}

AltAz body_alt_az(const Observer& o, Body body, double jd) {
  const Vec3 b = apparent_earth_fixed_km(body, jd).value();
  return horizon_alt_az(observer_frame(o), b.x, b.y, b.z);
}

double body_radius_rad(const Observer& o, Body body, double jd) {
  return std::asin(body_radius_km(body) /
                   std::sqrt(dot(body_from(o, body, jd), body_from(o, body, jd))));
}

// A satellite made to be seen from `home` exactly `range_km` away along the line to the
// body's centre at `t0`, `miss_km` above that line (across it, in its vertical plane), moving
// level and across the line of sight at `speed_km_s`. Seen from home the separation is then
// atan(hypot(miss, speed * dt) / range): least at t0, and the disc is crossed for
// 2 sqrt((range tan r)^2 - miss^2) / speed seconds.
class Aimed final : public SatellitePath {
 public:
  Aimed(Body body, double t0, double range_km, double speed_km_s, double miss_km)
      : body_(body), t0_(t0), range_(range_km), speed_(speed_km_s), miss_(miss_km) {}

  std::optional<Vec3> earth_fixed_km(double jd) const override {
    const ObserverFrame f = observer_frame(home);
    const Vec3 up{f.up_x, f.up_y, f.sin_lat};
    const Vec3 m = unit(body_from(home, body_, jd));
    const Vec3 across = unit(cross(up, m));
    const Vec3 above = cross(m, across);
    const double along_km = speed_ * (jd - t0_) * seconds_per_day;
    return add(observer_km(home),
               add(scale(range_, m), add(scale(miss_, above), scale(along_km, across))));
  }

  double expected_duration_s() const {
    const double reach = range_ * std::tan(body_radius_rad(home, body_, t0_));
    return 2.0 * std::sqrt(reach * reach - miss_ * miss_) / speed_;
  }

 private:
  Body body_;
  double t0_, range_, speed_, miss_;
};

// The instant in [lo, hi] (days) where f changes sign, by bisection.
double crossing(const std::function<double(double)>& f, double lo, double hi) {
  const bool rising = f(hi) > 0.0;
  while ((hi - lo) * seconds_per_day > 1e-3) {
    const double mid = 0.5 * (lo + hi);
    ((f(mid) > 0.0) == rising ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

// The hour of the day when the body stands highest (or lowest).
double extreme_hour(Body body, bool highest) {
  double best_t = day_jd, best = highest ? -91.0 : 91.0;
  for (int h = 0; h < 24; ++h) {
    const double t = day_jd + h / 24.0;
    const double alt = body_alt_az(home, body, t).altitude_deg;
    if (highest ? alt > best : alt < best) {
      best = alt;
      best_t = t;
    }
  }
  return best_t;
}

// When the Moon's upper limb stands `limb_deg` above the horizon while rising that day.
double moonrise_with_limb_at(double limb_deg) {
  const auto limb = [](double t) {
    return body_alt_az(home, Body::moon, t).altitude_deg +
           body_radius_rad(home, Body::moon, t) * rad_to_deg;
  };
  for (int h = 0; h < 48; ++h) {
    const double a = day_jd + h / 24.0, b = a + 1.0 / 24.0;
    if (limb(a) < 0.0 && limb(b) > 0.0)
      return crossing([&](double t) { return limb(t) - limb_deg; }, a, b);
  }
  ADD_FAILURE() << "no moonrise";
  return day_jd;
}

std::vector<Transit> search(const SatellitePath& path, const Observer& o, double t0) {
  return transits_in_window(path, o, t0 - 300.0 / seconds_per_day, t0 + 300.0 / seconds_per_day,
                            default_transit_max_km, t0 - 1.5);
}

TEST(Transits, SyntheticCrossingsAreFoundExactly) {
  const double moon_high = extreme_hour(Body::moon, true);
  const double sun_high = extreme_hour(Body::sun, true);
  const double sun_low = extreme_hour(Body::sun, false);
  ASSERT_GT(body_alt_az(home, Body::moon, moon_high).altitude_deg, 20.0);
  ASSERT_GT(body_alt_az(home, Body::sun, sun_high).altitude_deg, 20.0);
  ASSERT_LT(body_alt_az(home, Body::sun, sun_low).altitude_deg, -20.0);
  const double rising_up = moonrise_with_limb_at(0.05);
  const double rising_down = moonrise_with_limb_at(-0.05);
  const double moon_r_km = 600.0 * std::tan(body_radius_rad(home, Body::moon, moon_high));

  struct Case {
    const char* what;
    Body body;
    double t0;
    double miss_km;  // as a multiple of the disc's reach at 600 km for the rising cases
    bool found;
    bool transit;
  };
  const Case cases[] = {
      {"across the Moon's centre", Body::moon, moon_high, 0.0, true, true},
      {"a near miss above the Moon", Body::moon, moon_high, 1.5 * moon_r_km, true, false},
      {"across the Sun's centre", Body::sun, sun_high, 0.0, true, true},
      {"aimed at the Sun below the horizon", Body::sun, sun_low, 0.0, false, false},
      {"across the top of the Moon just risen", Body::moon, rising_up, 0.9, true, true},
      {"above the Moon not yet risen", Body::moon, rising_down, 1.5, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double miss = c.miss_km;
    if (c.t0 == rising_up || c.t0 == rising_down)
      miss *= 600.0 * std::tan(body_radius_rad(home, c.body, c.t0));
    const Aimed sat(c.body, c.t0, 600.0, 7.0, miss);
    const auto found = search(sat, home, c.t0);
    if (!c.found) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    const Transit& e = found[0];
    const AltAz body = body_alt_az(home, c.body, c.t0);
    const double radius_rad = body_radius_rad(home, c.body, c.t0);
    EXPECT_EQ(e.body, c.body);
    EXPECT_NEAR(e.jd, c.t0, hundredth_second_days);
    // The instant is found on a millisecond grid: half of it at 7 km/s and 600 km is 0.02'.
    EXPECT_NEAR(e.separation_arcmin, std::atan(miss / 600.0) * rad_to_deg * 60.0, 0.025);
    EXPECT_NEAR(e.body_radius_arcmin, radius_rad * rad_to_deg * 60.0, 1e-6);
    EXPECT_NEAR(e.range_km, std::hypot(600.0, miss), 1e-3);
    EXPECT_NEAR(e.body_alt_deg, body.altitude_deg, 1e-5);
    EXPECT_NEAR(e.body_az_deg, body.azimuth_deg, 1e-5);
    EXPECT_NEAR(e.element_age_days, 1.5, 1e-6);
    EXPECT_EQ(e.sunlit.has_value(), c.body == Body::moon);
    EXPECT_EQ(e.transit, c.transit);
    ASSERT_EQ(e.duration_s.has_value(), c.transit);
    if (c.transit) {
      EXPECT_NEAR(*e.duration_s, sat.expected_duration_s(), hundredth_second);
    }
    // Seen facing the body, the satellite moves to the left (towards lower azimuth), and
    // misses above the centre, on the zenith side.
    EXPECT_NEAR(std::remainder(e.path_angle_deg - 270.0, 360.0), 0.0, one_degree);
    if (miss > 0.0) {
      EXPECT_NEAR(std::remainder(e.offset_angle_deg, 360.0), 0.0, one_degree);
    }
    if (body.altitude_deg < 0.0) {
      // With the centre below the horizon, no line from it through the satellite comes down
      // to the ground: there is no centre line to walk to.
      EXPECT_TRUE(std::isnan(e.centre_line_km));
      EXPECT_TRUE(std::isnan(e.strip_half_width_km));
      continue;
    }
    // The strip: the disc's reach across the line of sight, stretched along the body's
    // azimuth by its altitude's slant; the track here runs square to that azimuth.
    const double slant = std::max(std::sin(body.altitude_deg * deg_to_rad), std::sin(radius_rad));
    EXPECT_NEAR(e.strip_half_width_km, 600.0 * std::tan(radius_rad) / slant,
                0.02 * e.strip_half_width_km);
    if (miss == 0.0) {
      EXPECT_LT(e.centre_line_km, thirty_metres_km);
    } else if (c.body == Body::moon && c.t0 == moon_high) {
      // Away from the Moon's azimuth by the miss over the slant of its altitude.
      EXPECT_NEAR(e.centre_line_km, miss / std::sin(body.altitude_deg * deg_to_rad),
                  0.01 * e.centre_line_km);
      EXPECT_NEAR(e.centre_line_azimuth_deg, normalize_deg(body.azimuth_deg + 180.0), one_degree);
    }
  }
}

// Where home would be after walking `km` towards `azimuth_deg` on level ground.
Observer moved(double km, double azimuth_deg) {
  Observer o = home;
  const double metres_per_degree_lat = 110920.0;  // at 33.7 degrees north
  const double metres_per_degree_lon = 111320.0 * std::cos(home.latitude_deg * deg_to_rad);
  o.latitude_deg += km * 1000.0 * std::cos(azimuth_deg * deg_to_rad) / metres_per_degree_lat;
  o.longitude_deg += km * 1000.0 * std::sin(azimuth_deg * deg_to_rad) / metres_per_degree_lon;
  return o;
}

TEST(Transits, CentreLineSeenFromAnObserverTwoKilometresOff) {
  const double t0 = extreme_hour(Body::moon, true);
  const Aimed sat(Body::moon, t0, 600.0, 7.0, 0.0);
  const double moon_az = body_alt_az(home, Body::moon, t0).azimuth_deg;
  // The line runs square to the Moon's azimuth through home.
  struct Case {
    const char* what;
    double walk_azimuth_deg;
    double line_km;
    double line_azimuth_deg;
  };
  const Case cases[] = {
      {"towards the Moon", moon_az, 2.0, normalize_deg(moon_az + 180.0)},
      {"away from the Moon", moon_az + 180.0, 2.0, moon_az},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = search(sat, moved(2.0, c.walk_azimuth_deg), t0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].centre_line_km, c.line_km, thirty_metres_km);
    EXPECT_NEAR(found[0].centre_line_azimuth_deg, c.line_azimuth_deg, one_degree);
  }
  // Walking along the line keeps home on it.
  const auto along = search(sat, moved(2.0, moon_az + 90.0), t0);
  ASSERT_EQ(along.size(), 1u);
  EXPECT_LT(along[0].centre_line_km, thirty_metres_km);
  EXPECT_TRUE(along[0].transit);
}

TEST(Transits, ThirtyDaysOfTheIss) {
  const ElementSet iss = fixtures::iss();
  const double start = whole_second_epoch_jd(iss);
  // A wide reach, so that the month has events to look at.
  const double max_km = 300.0;
  const auto events = predict_transits(iss, home, start, 30.0, max_km);
  ASSERT_FALSE(events.empty());
  double last = start;
  for (const auto& e : events) {
    SCOPED_TRACE(std::to_string(e.jd));
    EXPECT_GE(e.jd, last);
    last = e.jd;
    EXPECT_LE(e.jd, start + 30.0);
    EXPECT_TRUE(e.centre_line_km <= max_km || e.transit);
    EXPECT_EQ(e.transit, e.separation_arcmin < e.body_radius_arcmin);
    EXPECT_EQ(e.duration_s.has_value(), e.transit);
    EXPECT_EQ(e.sunlit.has_value(), e.body == Body::moon);
    EXPECT_GT(e.body_alt_deg + e.body_radius_arcmin / 60.0, 0.0);
    EXPECT_GT(satellite_alt_az(iss, home, e.jd)->altitude_deg, 0.0);
    EXPECT_NEAR(e.element_age_days, e.jd - start, 1e-9);
    // The miss across the line of sight is about the walk to the centre line or less; the
    // search's first look counts on it staying below one and a half times that walk.
    EXPECT_LE(e.separation_arcmin / 60.0 * deg_to_rad * e.range_km, e.centre_line_km * 1.25);
  }
  // The same search with the default reach keeps exactly the near ones.
  const auto near = predict_transits(iss, home, start, 30.0, default_transit_max_km);
  std::size_t expected = 0;
  for (const auto& e : events)
    if (e.centre_line_km <= default_transit_max_km || e.transit) ++expected;
  EXPECT_EQ(near.size(), expected);
}

struct OracleEvent {
  Body body;
  double jd, separation_arcmin, radius_arcmin, range_km;
  bool transit;
  double duration_s, centre_km, centre_az_deg;
};

struct OracleSearch {
  double start_jd = 0.0, days = 0.0, max_km = 0.0;
  std::vector<OracleEvent> events;
};

// The independent search of tools/transit_oracle.py: python3-sgp4 every second, the bodies by
// python3-erfa's CIO road, the ground point on the true geodetic height.
OracleSearch read_transit_oracle() {
  std::ifstream in(ORVANE_SOURCE_DIR "/core/tests/fixtures/transit_oracle.txt");
  EXPECT_TRUE(in) << "fixture missing";
  OracleSearch search;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word == "set") {
      fields >> search.start_jd >> search.days >> search.max_km;
      continue;
    }
    OracleEvent e{};
    e.body = word == "moon" ? Body::moon : Body::sun;
    int transit = 0;
    std::string duration;
    fields >> e.jd >> e.separation_arcmin >> e.radius_arcmin >> e.range_km >> transit >> duration >>
        e.centre_km >> e.centre_az_deg;
    e.transit = transit != 0;
    e.duration_s = duration == "nan" ? std::nan("") : std::stod(duration);
    search.events.push_back(e);
  }
  return search;
}

TEST(Transits, AgreeWithTheIndependentSearch) {
  const OracleSearch oracle = read_transit_oracle();
  ASSERT_FALSE(oracle.events.empty());
  const auto found =
      predict_transits(fixtures::iss(), home, oracle.start_jd, oracle.days, oracle.max_km);
  ASSERT_EQ(found.size(), oracle.events.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const OracleEvent& want = oracle.events[i];
    const Transit& got = found[i];
    SCOPED_TRACE(std::to_string(want.jd));
    EXPECT_EQ(got.body, want.body);
    EXPECT_NEAR(got.jd, want.jd, 0.1 / seconds_per_day);
    EXPECT_NEAR(got.separation_arcmin, want.separation_arcmin, 0.05);
    EXPECT_NEAR(got.body_radius_arcmin, want.radius_arcmin, 0.001);
    EXPECT_NEAR(got.range_km, want.range_km, 0.1);
    EXPECT_EQ(got.transit, want.transit);
    if (want.transit) {
      ASSERT_TRUE(got.duration_s.has_value());
      EXPECT_NEAR(*got.duration_s, want.duration_s, hundredth_second);
    }
    EXPECT_NEAR(got.centre_line_km, want.centre_km, 0.1);
    EXPECT_NEAR(got.centre_line_azimuth_deg, want.centre_az_deg, 0.5);
  }
}

// ---- A screen changes nothing: the search decides on the scalar path ----

// An element set's satellite with no screen: the search looks at every instant on the scalar
// path.
class Unscreened final : public SatellitePath {
 public:
  explicit Unscreened(const SatelliteTrack& track) : track_(track) {}
  std::optional<Vec3> earth_fixed_km(double jd) const override {
    const auto p = track_.earth_fixed(jd);
    if (!p) return std::nullopt;
    return Vec3{p->x_km, p->y_km, p->z_km};
  }

 private:
  const SatelliteTrack& track_;
};

// A path's own positions as its screen, each moved by `off_km` in a direction that changes from
// instant to instant: a screen off by as much as the search allows for (the lanes stay well
// inside it), so that a decision taken on the screen without the margin shows.
class OffScreen final : public SatellitePath {
 public:
  OffScreen(const SatellitePath& inner, double off_km) : inner_(inner), off_km_(off_km) {}
  std::optional<Vec3> earth_fixed_km(double jd) const override { return inner_.earth_fixed_km(jd); }
  bool screen_earth_fixed_km(std::span<const double> jds, ScreenedPositions& out) const override {
    const std::size_t n = jds.size();
    out.x_km.resize(n);
    out.y_km.resize(n);
    out.z_km.resize(n);
    out.ok.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto p = inner_.earth_fixed_km(jds[i]);
      out.ok[i] = p ? 1 : 0;
      if (!p) continue;
      // A direction from the instant's bits.
      const std::uint64_t h = std::bit_cast<std::uint64_t>(jds[i]) * 0x9e3779b97f4a7c15ull;
      const double a = static_cast<double>(h >> 40) / 16777216.0 * 2.0 * std::numbers::pi;
      const double z = static_cast<double>((h >> 16) & 0xffffff) / 16777216.0 * 2.0 - 1.0;
      const double r = std::sqrt(1.0 - z * z);
      out.x_km[i] = p->x + off_km_ * r * std::cos(a);
      out.y_km[i] = p->y + off_km_ * r * std::sin(a);
      out.z_km[i] = p->z + off_km_ * z;
    }
    return true;
  }

 private:
  const SatellitePath& inner_;
  double off_km_;
};

// Just inside what the search allows the screen to be off by.
constexpr double screen_off_km = 1.8e-5;

// Bit for bit, every field (nan equals nan).
void expect_same(const std::vector<Transit>& got, const std::vector<Transit>& want) {
  ASSERT_EQ(got.size(), want.size());
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Transit& a = got[i];
    const Transit& b = want[i];
    SCOPED_TRACE("event " + std::to_string(i) + " at " + std::to_string(b.jd));
    EXPECT_EQ(a.body, b.body);
    EXPECT_TRUE(same(a.jd, b.jd));
    EXPECT_TRUE(same(a.separation_arcmin, b.separation_arcmin));
    EXPECT_TRUE(same(a.body_radius_arcmin, b.body_radius_arcmin));
    EXPECT_EQ(a.transit, b.transit);
    EXPECT_EQ(a.duration_s.has_value(), b.duration_s.has_value());
    if (a.duration_s && b.duration_s) {
      EXPECT_TRUE(same(*a.duration_s, *b.duration_s));
    }
    EXPECT_TRUE(same(a.range_km, b.range_km));
    EXPECT_TRUE(same(a.body_alt_deg, b.body_alt_deg));
    EXPECT_TRUE(same(a.body_az_deg, b.body_az_deg));
    EXPECT_EQ(a.sunlit, b.sunlit);
    EXPECT_TRUE(same(a.centre_line_km, b.centre_line_km));
    EXPECT_TRUE(same(a.centre_line_azimuth_deg, b.centre_line_azimuth_deg));
    EXPECT_TRUE(same(a.strip_half_width_km, b.strip_half_width_km));
    EXPECT_TRUE(same(a.element_age_days, b.element_age_days));
    EXPECT_TRUE(same(a.offset_angle_deg, b.offset_angle_deg));
    EXPECT_TRUE(same(a.path_angle_deg, b.path_angle_deg));
    ASSERT_EQ(a.centre_line.size(), b.centre_line.size());
    for (std::size_t k = 0; k < a.centre_line.size(); ++k) {
      EXPECT_TRUE(same(a.centre_line[k].latitude_deg, b.centre_line[k].latitude_deg)) << k;
      EXPECT_TRUE(same(a.centre_line[k].longitude_deg, b.centre_line[k].longitude_deg)) << k;
    }
  }
}

// Low orbiters over a month each, with a wide reach so that every one has events to decide on
// (near misses, crossings, lines far off and near): the search as predict_transits runs it (on
// the lanes), on the scalar path alone, and with a screen as far off as allowed.
TEST(Transits, TheScreenChangesNoEvent) {
  struct Case {
    const char* what;
    double inclination_deg, raan_deg, mean_anomaly_deg, revs_per_day, eccentricity;
    double from_epoch_days;
  };
  const Case cases[] = {
      {"the ISS", 51.6416, 247.4627, 325.0288, 15.72125391, 0.0006703, 0.0},
      {"a polar orbit at 800 km", 98.6, 20.0, 10.0, 14.3, 0.0011, 3.0},
      {"a low 45-degree orbit", 45.0, 300.0, 200.0, 15.8, 0.004, -5.0},
      {"a 70-degree orbit", 70.0, 140.0, 90.0, 14.9, 0.002, 10.0},
  };
  const double days = 30.0;
  InlineRunner runner;
  std::size_t events = 0, crossings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElementSet e = fixtures::iss();
    e.inclination_deg = c.inclination_deg;
    e.right_ascension_deg = c.raan_deg;
    e.mean_anomaly_deg = c.mean_anomaly_deg;
    e.mean_motion_rev_per_day = c.revs_per_day;
    e.eccentricity = c.eccentricity;
    const double start = whole_second_epoch_jd(e) + c.from_epoch_days;
    const double epoch = whole_second_epoch_jd(e);
    const auto track = SatelliteTrack::create(e, home);
    ASSERT_TRUE(track.has_value());
    const Unscreened scalar(*track);
    const OffScreen off(scalar, screen_off_km);
    const auto passes =
        predict_timed_passes(e, home, start, days + 1.0 / hours_per_day, 0.0, runner);
    // The usual reach, where the stretches that may hold an event are narrow, and a wide one.
    for (const double max_km : {default_transit_max_km, 400.0}) {
      SCOPED_TRACE("within " + std::to_string(max_km) + " km");
      std::vector<Transit> want, got_off;
      for (const TimedPass& p : passes) {
        const double begin = std::max(p.rise_jd, start);
        const double end = std::min(p.set_jd, start + days);
        if (!(end > begin)) continue;
        for (const Transit& t : transits_in_window(scalar, home, begin, end, max_km, epoch))
          want.push_back(t);
        for (const Transit& t : transits_in_window(off, home, begin, end, max_km, epoch))
          got_off.push_back(t);
      }
      const auto by_time = [](const Transit& a, const Transit& b) { return a.jd < b.jd; };
      std::stable_sort(want.begin(), want.end(), by_time);
      std::stable_sort(got_off.begin(), got_off.end(), by_time);
      {
        SCOPED_TRACE("on the lanes");
        expect_same(predict_transits(e, home, start, days, max_km), want);
      }
      {
        SCOPED_TRACE("with the screen off by the most allowed");
        expect_same(got_off, want);
      }
      events += want.size();
      for (const Transit& t : want) crossings += t.transit ? 1 : 0;
    }
  }
  // The table must hold events of both kinds to show anything.
  EXPECT_GT(events, 20u);
  EXPECT_GT(crossings, 0u);
}

// Crossings that graze the disc's edge, misses just outside it, and a centre line at the
// reach's end, on the synthetic path: the screen off by the most allowed gives the same
// events as no screen.
TEST(Transits, GrazingCrossingsAreTheSameWithAScreen) {
  const double moon_high = extreme_hour(Body::moon, true);
  const double sun_high = extreme_hour(Body::sun, true);
  const double rising_up = moonrise_with_limb_at(0.05);
  struct Case {
    const char* what;
    Body body;
    double t0;
    double range_km, speed_km_s;
    double miss;  // as a multiple of the disc's reach at that range; negative: see below
  };
  const Case cases[] = {
      {"inside the Moon's edge", Body::moon, moon_high, 600.0, 7.0, 1.0 - 1e-7},
      {"outside the Moon's edge", Body::moon, moon_high, 600.0, 7.0, 1.0 + 1e-7},
      {"on the Sun's edge, far", Body::sun, sun_high, 1800.0, 7.5, 1.0},
      {"just inside the Sun's edge, slow", Body::sun, sun_high, 420.0, 2.0, 0.999999},
      {"a wide miss of the Moon", Body::moon, moon_high, 900.0, 7.0, 3.0},
      {"grazing the Moon just risen", Body::moon, rising_up, 1200.0, 7.0, 0.9999},
      // The centre line lies about the miss over the sine of the altitude away.
      {"a miss whose centre line is at the reach's end", Body::moon, moon_high, 700.0, 7.0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double reach = c.range_km * std::tan(body_radius_rad(home, c.body, c.t0));
    const double miss_km =
        c.miss >= 0.0 ? c.miss * reach
                      : 0.98 * default_transit_max_km *
                            std::sin(body_alt_az(home, c.body, c.t0).altitude_deg * deg_to_rad);
    const Aimed sat(c.body, c.t0, c.range_km, c.speed_km_s, miss_km);
    const OffScreen off(sat, screen_off_km);
    const auto want = search(sat, home, c.t0);
    ASSERT_FALSE(want.empty());
    expect_same(search(off, home, c.t0), want);
    if (c.miss < 0.0) {
      EXPECT_NEAR(want[0].centre_line_km, default_transit_max_km, 1.0);
    }
  }
}

TEST(Transits, RefusedElementsGiveNothing) {
  ElementSet bad = fixtures::iss();
  bad.eccentricity = 1.2;
  EXPECT_TRUE(predict_transits(bad, home, whole_second_epoch_jd(bad), 5.0, 30.0).empty());
}

}  // namespace
}  // namespace orvane::core
