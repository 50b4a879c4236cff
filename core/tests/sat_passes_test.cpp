#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "runners.hpp"

namespace orvane::core {

void PrintTo(const Pass& p, std::ostream* os) {
  *os << "{" << p.rise_utc << " " << p.peak_utc << " " << p.set_utc << " rise_az " << p.rise_az_deg
      << " peak " << p.peak_alt_deg << "@" << p.peak_az_deg << " set_az " << p.set_az_deg << " "
      << p.duration_s << " s}";
}

namespace {

constexpr double one_second_days = 1.0 / 86400.0;

using fixtures::geosync;
using fixtures::iss;
using fixtures::molniya;
using fixtures::read;
using fixtures::TwoThreadRunner;

// Low and dragging hard: it comes down within the window, after which every evaluation fails.
ElementSet decaying() {
  ElementSet e = iss();
  e.bstar = 0.02;
  e.mean_motion_rev_per_day = 16.2;
  return e;
}
// A transfer orbit: deep space (10.6 h), very eccentric, perigee 200 km over the ground.
ElementSet transfer() {
  ElementSet e = molniya();
  e.inclination_deg = 27.0;
  e.eccentricity = 0.73;
  e.mean_motion_rev_per_day = 2.27;
  return e;
}

// This geostationary satellite hangs near 157 E: high overhead on the equator at 160 E, and
// low in the south seen from 80 N, where its daily swing across the equator (inclination
// 3.9 deg) makes it rise and set once a day.
const Observer under_geosync{"equator 160E", 0.0, 160.0, 0.0};
const Observer geosync_horizon{"80N 157E", 80.0, 157.0, 0.0};

// The search exactly as described, every minute evaluated, nothing skipped, nothing shared and
// nothing in parallel, with `eval(jd)` giving the altitude and azimuth (or nothing): what the
// fast search must reproduce bit for bit.
template <class Eval>
std::vector<Pass> plain_passes(const Eval& eval, double start_jd, double days, double min_peak) {
  const auto bisect = [&](double lo, double hi, bool rising) -> std::optional<double> {
    int steps = 0;
    while (true) {
      const double mid = (lo + hi) * 0.5;
      const auto s = eval(mid);
      if (!s) return std::nullopt;
      ++steps;
      const bool above = s->altitude_deg > 0.0;
      if (rising ? above : !above) {
        hi = mid;
      } else {
        lo = mid;
      }
      if ((hi - lo) * 86400.0 < 0.5 || steps == 30) return (lo + hi) * 0.5;
    }
  };
  std::vector<Pass> out;
  const std::uint64_t n = last_sample_index(days);
  bool in_pass = false;
  double rise_lo = 0.0, rise_hi = 0.0;
  for (std::uint64_t i = 0; i <= n; ++i) {
    const double t = start_jd + (static_cast<double>(i) * 60.0) / 86400.0;
    const auto s = eval(t);
    if (!s) continue;
    const bool up = s->altitude_deg > 0.0;
    if (up && !in_pass) {
      rise_lo = t - 60.0 / 86400.0;
      rise_hi = rise_lo + 120.0 / 86400.0;
      in_pass = true;
    } else if (!up && in_pass) {
      in_pass = false;
      const auto rise = bisect(rise_lo, rise_hi, true);
      if (!rise) continue;
      const auto set = bisect(t - 120.0 / 86400.0, t, false);
      if (!set) continue;
      double peak_alt = -90.0, peak_az = 0.0, peak_t = *rise;
      if (*set >= *rise) {
        for (double k = *rise; k <= *set; k += 0.00011574074074074075) {
          const auto p = eval(k);
          if (p && p->altitude_deg > peak_alt) {
            peak_alt = p->altitude_deg;
            peak_az = p->azimuth_deg;
            peak_t = k;
          }
        }
      }
      if (min_peak > peak_alt) continue;
      const auto at_rise = eval(*rise);
      const auto at_set = eval(*set);
      if (!at_rise || !at_set) continue;
      out.push_back(Pass{format_utc_seconds(*rise), format_utc_seconds(peak_t),
                         format_utc_seconds(*set), at_rise->azimuth_deg, peak_alt, peak_az,
                         at_set->azimuth_deg, (*set - *rise) * 86400.0});
    }
  }
  return out;
}

// One fresh propagator per evaluation.
std::vector<Pass> reference_passes(const ElementSet& e, const Observer& o, double start_jd,
                                   double days, double min_peak) {
  const auto eval = [&](double jd) -> std::optional<AltAz> {
    const auto r = satellite_alt_az(e, o, jd);
    return r ? std::optional<AltAz>(*r) : std::nullopt;
  };
  return plain_passes(eval, start_jd, days, min_peak);
}

void expect_bitwise_equal(const std::vector<Pass>& got, const std::vector<Pass>& want) {
  ASSERT_EQ(got.size(), want.size());
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    EXPECT_EQ(got[i].rise_utc, want[i].rise_utc);
    EXPECT_EQ(got[i].peak_utc, want[i].peak_utc);
    EXPECT_EQ(got[i].set_utc, want[i].set_utc);
    EXPECT_EQ(bits(got[i].rise_az_deg), bits(want[i].rise_az_deg));
    EXPECT_EQ(bits(got[i].peak_alt_deg), bits(want[i].peak_alt_deg));
    EXPECT_EQ(bits(got[i].peak_az_deg), bits(want[i].peak_az_deg));
    EXPECT_EQ(bits(got[i].set_az_deg), bits(want[i].set_az_deg));
    EXPECT_EQ(bits(got[i].duration_s), bits(want[i].duration_s));
  }
}

struct SearchCase {
  const char* what;
  ElementSet (*elements)();
  Observer observer;
  double start_offset_days;  // from the element set's whole-second epoch
  double days;
  double min_peak;
  std::size_t at_least_passes;
};

TEST(PredictPasses, ParallelSearchIsBitIdenticalToTheReference) {
  const SearchCase cases[] = {
      {"ISS-like", iss, default_observer(), 0.3, 3.0, 0.0, 10},
      {"ISS-like, 10 deg", iss, default_observer(), 0.3, 3.0, 10.0, 4},
      {"Molniya", molniya, default_observer(), 1.0, 3.0, 0.0, 3},
      {"geostationary near the horizon", geosync, geosync_horizon, 0.1, 3.0, 0.0, 2},
      {"transfer orbit", transfer, default_observer(), 0.7, 3.0, 0.0, 3},
      {"decaying", decaying, default_observer(), 0.2, 4.0, 0.0, 1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ElementSet e = c.elements();
    const double start = whole_second_epoch_jd(e) + c.start_offset_days;
    const auto want = reference_passes(e, c.observer, start, c.days, c.min_peak);
    EXPECT_GE(want.size(), c.at_least_passes);

    expect_bitwise_equal(predict_passes(e, c.observer, start, c.days, c.min_peak), want);
    TwoThreadRunner two;
    expect_bitwise_equal(predict_passes(e, c.observer, start, c.days, c.min_peak, two), want);
    EXPECT_GT(two.runs, 0);
  }
  // The decaying case does reach the failures it is there for.
  const ElementSet d = decaying();
  EXPECT_FALSE(satellite_alt_az(d, default_observer(), whole_second_epoch_jd(d) + 2.0).has_value());
}

// What the search skips (minutes it proves keep their side of the horizon, passes it proves too
// low to keep) must change nothing: random orbits of every kind the model knows, from random
// observers, each against the every-minute walk on the same propagator.
struct RandomCase {
  std::string what;
  ElementSet elements;
  Observer observer;
  double start_jd;
  double min_peak;
};

std::vector<RandomCase> random_cases(int count) {
  std::mt19937_64 rng(20270104);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto between = [&](double lo, double hi) { return lo + (hi - lo) * u(rng); };
  const double min_peaks[] = {0.0, 5.0, 10.0, 30.0};
  std::vector<RandomCase> cases;
  for (int i = 0; i < count; ++i) {
    const int kind = i % 8;
    ElementSet e = kind < 5 ? iss() : kind == 7 ? geosync() : molniya();
    e.inclination_deg = between(0.0, 180.0);
    e.right_ascension_deg = between(0.0, 360.0);
    e.argument_of_perigee_deg = between(0.0, 360.0);
    e.mean_anomaly_deg = between(0.0, 360.0);
    const char* what = "";
    switch (kind) {
      case 0:  // low and near circular, light drag
        what = "low";
        e.mean_motion_rev_per_day = between(11.0, 16.2);
        e.eccentricity = between(0.0, 0.01);
        e.bstar = between(0.0, 5e-4);
        break;
      case 1:  // negative drag term
        what = "negative drag";
        e.mean_motion_rev_per_day = between(12.0, 16.0);
        e.eccentricity = between(0.0, 0.02);
        e.bstar = -between(1e-6, 1e-3);
        break;
      case 2: {  // eccentric with a low perigee, 150 to 500 km up
        what = "low perigee";
        e.mean_motion_rev_per_day = between(6.5, 13.0);
        const double a_km =
            std::cbrt(398600.4418 /
                      std::pow(e.mean_motion_rev_per_day * 2.0 * std::numbers::pi / 86400.0, 2.0));
        e.eccentricity = 1.0 - (6378.137 + between(150.0, 500.0)) / a_km;
        e.bstar = between(0.0, 2e-4);
        break;
      }
      case 3:  // decaying within the window, or nearly
        what = "decaying";
        e.mean_motion_rev_per_day = between(15.8, 16.4);
        e.eccentricity = between(0.0, 0.005);
        e.bstar = between(0.005, 0.05);
        break;
      case 4:  // medium and high near-earth orbits
        what = "medium";
        e.mean_motion_rev_per_day = between(6.4, 11.0);
        e.eccentricity = between(0.0, 0.3);
        e.bstar = between(-1e-4, 1e-4);
        break;
      case 5:  // Molniya-type, resonant at half a day
        what = "molniya";
        e.inclination_deg = between(55.0, 70.0);
        e.mean_motion_rev_per_day = between(1.95, 2.05);
        e.eccentricity = between(0.6, 0.74);
        break;
      case 6:  // transfer orbits
        what = "transfer";
        e.inclination_deg = between(0.0, 30.0);
        e.mean_motion_rev_per_day = between(2.2, 3.5);
        e.eccentricity = between(0.6, 0.73);
        break;
      default:  // geostationary, slightly inclined
        what = "geostationary";
        e.inclination_deg = between(0.0, 10.0);
        e.mean_motion_rev_per_day = between(0.995, 1.005);
        e.eccentricity = between(0.0, 0.003);
        break;
    }
    // Observers anywhere; every fourth geostationary one where the satellite hangs near the
    // horizon, so it grazes it.
    const double latitude = std::asin(between(-0.995, 0.995)) * 180.0 / std::numbers::pi;
    Observer o{"random", latitude, between(-180.0, 180.0), between(0.0, 3000.0)};
    const double start = whole_second_epoch_jd(e) + between(-2.0, 2.0);
    if (kind == 7 && i % 32 == 7) {
      o = Observer{"geostationary horizon", between(79.5, 81.5), between(-180.0, 180.0), 0.0};
    }
    cases.push_back({what, e, o, start, min_peaks[(i / 8) % 4]});
  }
  return cases;
}

TEST(PredictPasses, RandomOrbitsAsTheEveryMinuteWalkFindsThem) {
  constexpr double days = 2.0;
  std::size_t total = 0;
  std::mt19937_64 rng(7);
  for (const RandomCase& c : random_cases(320)) {
    const auto track = SatelliteTrack::create(c.elements, c.observer);
    if (!track) continue;
    const auto eval = [&](double jd) -> std::optional<AltAz> {
      const auto r = track->alt_az(jd);
      return r ? std::optional<AltAz>(*r) : std::nullopt;
    };
    const auto all = plain_passes(eval, c.start_jd, days, 0.0);
    total += all.size();
    // The case's lowest peak, then one pass's peak exactly (kept) and the next double up
    // (dropped), where a low pass left unrefined would show.
    std::vector<double> min_peaks{c.min_peak};
    if (!all.empty()) {
      const double peak = all[rng() % all.size()].peak_alt_deg;
      min_peaks.push_back(peak);
      min_peaks.push_back(std::nextafter(peak, 100.0));
    }
    for (const double min_peak : min_peaks) {
      SCOPED_TRACE(c.what + " from " + std::to_string(c.observer.latitude_deg) + ", " +
                   std::to_string(c.observer.longitude_deg) + ", lowest peak " +
                   std::to_string(min_peak));
      std::vector<Pass> want;
      for (const Pass& p : all) {
        if (!(min_peak > p.peak_alt_deg)) want.push_back(p);
      }
      TwoThreadRunner two;
      expect_bitwise_equal(predict_passes(c.elements, c.observer, c.start_jd, days, min_peak, two),
                           want);
    }
  }
  // The table does reach passes, many of them.
  EXPECT_GT(total, 500u);
}

TEST(PredictPasses, GeostationaryOverheadNeverSetsSoHasNoPasses) {
  const ElementSet e = geosync();
  const double start = whole_second_epoch_jd(e) + 1.0;
  const auto seen = satellite_alt_az(e, under_geosync, start);
  ASSERT_TRUE(seen.has_value());
  ASSERT_GT(seen->altitude_deg, 60.0);
  EXPECT_TRUE(predict_passes(e, under_geosync, start, 30.0, 0.0).empty());
}

TEST(PredictPasses, AlreadyUpAtTheStartRisesAtTheBracketsEarlyEnd) {
  // Half a day after the epoch this ISS-like satellite is up over Atlanta, and was a minute
  // before as well, so the rise bisection closes on the bracket's lower end.
  const ElementSet e = iss();
  const Observer o = default_observer();
  const double start = whole_second_epoch_jd(e) + 0.5;
  ASSERT_GT(satellite_alt_az(e, o, start)->altitude_deg, 0.0);
  ASSERT_GT(satellite_alt_az(e, o, start - 60.0 * one_second_days)->altitude_deg, 0.0);

  const auto passes = predict_passes(e, o, start, 1.0, 0.0);
  ASSERT_FALSE(passes.empty());
  EXPECT_EQ(passes[0].rise_utc,
            format_utc_seconds(start - 60.0 * one_second_days + 0.25 * one_second_days));
  EXPECT_LT(passes[0].duration_s, 60.0 * 20);
}

TEST(PredictPasses, MinimumPeakKeepsAnEqualPeakAndDropsALowerOne) {
  const ElementSet e = iss();
  const Observer o = default_observer();
  const double start = whole_second_epoch_jd(e) + 0.3;
  const auto all = predict_passes(e, o, start, 2.0, 0.0);
  ASSERT_GE(all.size(), 3u);
  // The lowest pass: a minimum of exactly its peak keeps it, the next double up drops it and
  // nothing else.
  std::size_t low = 0;
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i].peak_alt_deg < all[low].peak_alt_deg) low = i;
  }
  const double peak = all[low].peak_alt_deg;
  EXPECT_EQ(predict_passes(e, o, start, 2.0, peak), all);
  auto without = all;
  without.erase(without.begin() + static_cast<std::ptrdiff_t>(low));
  EXPECT_EQ(predict_passes(e, o, start, 2.0, std::nextafter(peak, 100.0)), without);
  EXPECT_TRUE(predict_passes(e, o, start, 2.0, 90.0).empty());
}

TEST(PredictPasses, APassStillInProgressAtTheEndIsNotReported) {
  const ElementSet e = iss();
  const Observer o = default_observer();
  const double start = whole_second_epoch_jd(e) + 0.3;
  const auto all = predict_passes(e, o, start, 1.0, 0.0);
  ASSERT_GE(all.size(), 2u);
  // The sample after the second rise: a window ending there stops inside the second pass.
  const auto up = [&](int i) {
    return satellite_alt_az(e, o, start + (i * 60.0) / 86400.0)->altitude_deg > 0.0;
  };
  int rises = 0;
  int inside = -1;
  for (int i = 1; i <= 1440 && inside < 0; ++i) {
    if (up(i) && !up(i - 1) && ++rises == 2) inside = i + 1;
  }
  ASSERT_GT(inside, 0);
  ASSERT_TRUE(up(inside));
  EXPECT_EQ(predict_passes(e, o, start, (inside + 0.5) * 60.0 / 86400.0, 0.0),
            std::vector<Pass>{all[0]});
}

TEST(PredictPasses, RefusedElementsAndEmptyWindowsGiveNoPasses) {
  ElementSet hyperbolic = iss();
  hyperbolic.eccentricity = 1.0;
  EXPECT_TRUE(predict_passes(hyperbolic, default_observer(), 2454730.5, 1.0, 0.0).empty());

  const ElementSet e = iss();
  const double start = whole_second_epoch_jd(e) + 0.5;  // up at the start: no set in one sample
  for (double days : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(predict_passes(e, default_observer(), start, days, 0.0).empty()) << days;
  }
}

TEST(LastSampleIndex, TruncatesAndSaturates) {
  const struct {
    double days;
    std::uint64_t last;
  } cases[] = {
      {14.0, 20160},
      {30.0, 43200},
      {1.0, 1440},
      {0.2, 288},
      {1.0 / 1440.0 - 1e-12, 0},
      {0.0, 0},
      {-1.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()},
      {1e300, std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(last_sample_index(c.days), c.last) << c.days;
}

TEST(CompassPoint, EightPointsOnWholeDegrees) {
  const struct {
    double azimuth_deg;
    const char* text;
  } cases[] = {
      {0.0, "N"},
      {22.9, "N"},
      {23.0, "NE"},
      {67.99, "NE"},
      {68.0, "E"},
      {112.9, "E"},
      {113.0, "SE"},
      {157.9, "SE"},
      {158.0, "S"},
      {202.9, "S"},
      {203.0, "SW"},
      {247.9, "SW"},
      {248.0, "W"},
      {292.9, "W"},
      {293.0, "NW"},
      {337.9, "NW"},
      {338.0, "N"},
      {359.99, "N"},
      {360.0, "N"},
      {383.0, "NE"},
      {-1.0, "N"},
      {-90.0, "W"},
      {-1e-20, "N"},
      {720.5, "N"},
      {std::numeric_limits<double>::quiet_NaN(), "N"},
      {std::numeric_limits<double>::infinity(), "N"},
  };
  for (const auto& c : cases) EXPECT_EQ(compass_point(c.azimuth_deg), c.text) << c.azimuth_deg;
}

TEST(FormatUtcSeconds, CalendarAndTruncationToTheSecondBelow) {
  const double noon_2000 = 2451545.0;
  // Julian date of 2025-03-01T04:05:06Z, rounded to the nearest double: just above or just
  // below the second, depending on the rounding; both neighbours are listed.
  const double example = 2460735.5 + (4 * 3600 + 5 * 60 + 6) / 86400.0;
  const struct {
    double jd;
    const char* text;
  } cases[] = {
      {noon_2000, "2000-01-01T12:00:00Z"},
      {std::nextafter(noon_2000, 0.0), "2000-01-01T11:59:59Z"},
      {std::nextafter(noon_2000, 1e9), "2000-01-01T12:00:00Z"},
      {2440587.5, "1970-01-01T00:00:00Z"},
      {std::nextafter(2440587.5, 0.0), "1969-12-31T23:59:59Z"},
      {2451544.5 + 59.0 / 86400.0, "2000-01-01T00:00:59Z"},
      {2451604.5, "2000-03-01T00:00:00Z"},  // leap year (divisible by 400)
      {2451603.5, "2000-02-29T00:00:00Z"},
      {2415079.5, "1900-03-01T00:00:00Z"},  // 1900 is no leap year: Feb 28 is the day before
      {2415078.5, "1900-02-28T00:00:00Z"},
      {2460735.5 + (4 * 3600 + 5 * 60 + 7) / 86400.0 - 1e-9, "2025-03-01T04:05:06Z"},
      {2488069.5, "2100-01-01T00:00:00Z"},
      {5373484.5, "10000-01-01T00:00:00Z"},
      {1721059.5, "0000-01-01T00:00:00Z"},
      {1720694.5, "-0001-01-01T00:00:00Z"},
      {0.0, "-4713-11-24T12:00:00Z"},
      {std::numeric_limits<double>::quiet_NaN(), "invalid"},
      {std::numeric_limits<double>::infinity(), "invalid"},
      {1e15, "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_seconds(c.jd), c.text) << std::to_string(c.jd);

  // Whichever side of 04:05:06 the rounded date falls on, the text is never ahead of it.
  const std::string text = format_utc_seconds(example);
  EXPECT_TRUE(text == "2025-03-01T04:05:06Z" || text == "2025-03-01T04:05:05Z") << text;
  EXPECT_EQ(format_utc_seconds(std::nextafter(example, 0.0)) <= text, true);
}

TEST(FormatUtcSeconds, EverySecondOfADayBoundaryReadsBack) {
  // One-minute sample instants of a day, as the search makes them: each text is that of the
  // exact value, computed here from the exact product in long double.
  const double start = 2460735.5 + 17.25 / 86400.0;
  for (int i = 0; i <= 1440; ++i) {
    const double t = start + (i * 60.0) / 86400.0;
    const long double exact_s =
        static_cast<long double>(t) * 86400.0L;  // exact: 86400 = 675 * 2^7 adds 10 bits
    const auto whole = static_cast<long long>(std::floor(exact_s)) - 2460735LL * 86400LL - 43200LL;
    char want[64];
    std::snprintf(want, sizeof want, "2025-03-%02lldT%02lld:%02lld:%02lldZ", 1 + whole / 86400,
                  whole / 3600 % 24, whole / 60 % 60, whole % 60);
    ASSERT_EQ(format_utc_seconds(t), want) << i;
  }
}

}  // namespace
}  // namespace orvane::core
