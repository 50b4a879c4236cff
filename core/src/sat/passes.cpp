#include "orvane/core/sat/passes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "orvane/core/sat/position.hpp"

namespace orvane::core {
namespace {

constexpr double seconds_per_day = 86400.0;
constexpr double one_minute_days = 60.0 / seconds_per_day;
constexpr double two_minutes_days = 120.0 / seconds_per_day;
constexpr double peak_step_days = 0.00011574074074074075;  // 10 s
constexpr double bisection_stop_s = 0.5;
constexpr int max_bisection_steps = 30;
constexpr double lowest_altitude_deg = -90.0;

// Samples are looked at a block at a time: the block's altitudes are computed (in parallel),
// then the state machine walks them. A block bounds the buffer whatever the window, and one
// block covers a 30-day window, so the usual search synchronises only twice.
constexpr std::size_t block_samples = 1u << 16;
// Each block is cut into this many pieces for the runner, so a thread slowed down by the rest
// of the machine leaves its share to the others.
constexpr std::size_t pieces_per_block = 32;

// ---- How far a satellite can move: what lets the search skip evaluations it can prove
// ---- would not change its result.
//
// Anything the model keeps above the ground (it fails below one earth radius) on a bound orbit
// moves slower than the escape speed at the surface, 11.19 km/s; a fifth more covers the
// model's departures from a Kepler orbit. Seen from the rotating Earth, the frame's own
// motion adds up to the rotation rate times the distance from the Earth's axis. A fixed
// allowance covers small jumps of the model (branch switches, the capped Kepler solution)
// and all rounding.
constexpr double max_speed_km_s = 13.5;
constexpr double earth_rotation_rad_s = 7.3e-5;  // 7.2921e-5, rounded up
constexpr double allowance_km = 25.0;

// An upper bound on the distance an Earth-fixed satellite position moves in `dt_s` seconds,
// starting `radius_km` from the Earth's centre.
double reach_km(double radius_km, double dt_s) {
  return (max_speed_km_s + earth_rotation_rad_s * radius_km) * dt_s +
         0.5 * earth_rotation_rad_s * max_speed_km_s * dt_s * dt_s + allowance_km;
}

// The last whole number of `step_s` steps within which a satellite `clearance_km` from the
// observer's horizon plane (either side) cannot reach it.
std::uint64_t steps_clear(double radius_km, double clearance_km, double step_s) {
  const double a = 0.5 * earth_rotation_rad_s * max_speed_km_s;
  const double b = max_speed_km_s + earth_rotation_rad_s * radius_km;
  const double c = allowance_km - clearance_km;
  if (!(c < 0.0)) return 0;
  const double dt = (-b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
  if (!(dt >= step_s)) return 0;
  auto steps = static_cast<std::uint64_t>(std::min(dt / step_s, 1.0e9));
  // The root is rounded: step back until the bound itself says clear.
  while (steps > 0 && !(reach_km(radius_km, static_cast<double>(steps) * step_s) < clearance_km))
    --steps;
  return steps;
}

// What one evaluation tells: the satellite's place in the observer's horizon frame and its
// distance from the Earth's centre.
struct Look {
  Topocentric where;
  double radius_km;
  double range_km() const {
    return std::sqrt(where.east_km * where.east_km + where.north_km * where.north_km +
                     where.up_km * where.up_km);
  }
};

std::optional<Look> look(const SatelliteTrack& track, double jd) {
  const auto p = track.earth_fixed(jd);
  if (!p) return std::nullopt;
  return Look{topocentric(track.frame(), p->x_km, p->y_km, p->z_km),
              std::sqrt(p->x_km * p->x_km + p->y_km * p->y_km + p->z_km * p->z_km)};
}

// `failed` and `unchanged` both leave the search's state as it is: a failed evaluation is
// skipped, and an unchanged sample is one proved to be on the same side of the horizon as
// the sample evaluated before it (or to fail), which changes nothing either.
enum class Sample : std::uint8_t { failed, unchanged, down, up };

// A rise bracket and the sample at which the satellite was first seen down again.
struct Crossings {
  double rise_lo;
  double rise_hi;
  double set_sample;
};

// A refined pass before its instants are written as text.
struct RefinedPass {
  double rise, set, peak_t;
  double rise_az, set_az, peak_alt, peak_az;
};

double sample_time(double start_jd, std::uint64_t i) {
  return start_jd + (static_cast<double>(i) * 60.0) / 86400.0;
}

// Samples [begin, end) of a block, evaluating only those whose side of the horizon is not
// already certain from the last evaluated one.
void sample_range(const SatelliteTrack& track, double start_jd, std::uint64_t first,
                  std::size_t begin, std::size_t end, Sample* samples) {
  for (std::size_t j = begin; j < end;) {
    const auto seen = look(track, sample_time(start_jd, first + j));
    if (!seen) {
      samples[j++] = Sample::failed;
      continue;
    }
    samples[j] = altitude_deg(seen->where) > 0.0 ? Sample::up : Sample::down;
    const std::uint64_t clear = steps_clear(seen->radius_km, std::fabs(seen->where.up_km), 60.0);
    const std::size_t last =
        j + static_cast<std::size_t>(std::min<std::uint64_t>(clear, end - j - 1));
    for (std::size_t m = j + 1; m <= last; ++m) samples[m] = Sample::unchanged;
    j = last + 1;
  }
}

// Bisects [lo, hi] until narrower than half a second or after 30 midpoints; `rising` says
// which side the satellite is above the horizon on. Nothing when an evaluation fails.
std::optional<double> bisect(const SatelliteTrack& track, double lo, double hi, bool rising) {
  int steps = 0;
  do {
    const double mid = (lo + hi) * 0.5;
    const auto seen = track.alt_az(mid);
    if (!seen) return std::nullopt;
    ++steps;
    if ((seen->altitude_deg > 0.0) == rising) {
      hi = mid;
    } else {
      lo = mid;
    }
  } while (!((hi - lo) * seconds_per_day < bisection_stop_s || steps >= max_bisection_steps));
  return (lo + hi) * 0.5;
}

// The highest of the 10-second points rise, rise + 10 s, ... (by repeated addition) up to
// set, the earliest on ties, as a walk over every point would find it. Points are evaluated
// coarsely first; a stretch between evaluated points is left out when neither end can climb,
// within the stretch, to the best altitude already seen, since no point of it can then be the
// highest or tie with it.
class PeakScan {
 public:
  struct Peak {
    double alt_deg = lowest_altitude_deg;
    double az_deg = 0.0;
    double t = 0.0;
  };

  Peak scan(const SatelliteTrack& track, double rise, double set) {
    points_.clear();
    for (double k = rise; k <= set; k += peak_step_days) points_.push_back(k);
    const std::size_t n = points_.size();
    Peak peak{lowest_altitude_deg, 0.0, rise};
    if (n == 0) return peak;
    seen_.assign(n, Seen{});

    best_ = lowest_altitude_deg;
    const auto evaluate = [&](std::size_t i) {
      Seen& s = seen_[i];
      if (s.state != Seen::State::pending) return;
      const auto l = look(track, points_[i]);
      if (!l) {
        s.state = Seen::State::failed;
        return;
      }
      s.state = Seen::State::valid;
      s.where = l->where;
      s.alt_deg = altitude_deg(l->where);
      s.range_km = l->range_km();
      s.radius_km = l->radius_km;
      best_ = std::max(best_, s.alt_deg);
    };

    constexpr std::size_t coarse = 16;
    for (std::size_t i = 0; i < n; i += coarse) evaluate(i);
    evaluate(n - 1);
    stack_.clear();
    for (std::size_t a = 0; a + 1 < n; a += coarse)
      stack_.push_back({a, std::min(a + coarse, n - 1)});
    while (!stack_.empty()) {
      const auto [a, b] = stack_.back();
      stack_.pop_back();
      if (b - a < 2) continue;
      const std::size_t mid = a + (b - a) / 2;
      // Points in (a, mid] are no further from a than mid is, points in [mid, b) no further
      // from b.
      if (ceiling(a, points_[mid] - points_[a]) < best_ &&
          ceiling(b, points_[b] - points_[mid]) < best_)
        continue;
      evaluate(mid);
      stack_.push_back({a, mid});
      stack_.push_back({mid, b});
    }

    for (std::size_t i = 0; i < n; ++i) {
      const Seen& s = seen_[i];
      if (s.state == Seen::State::valid && s.alt_deg > peak.alt_deg) {
        peak.alt_deg = s.alt_deg;
        peak.t = points_[i];
        peak.az_deg = azimuth_deg(s.where);
      }
    }
    return peak;
  }

 private:
  struct Seen {
    enum class State : std::uint8_t { pending, failed, valid } state = State::pending;
    Topocentric where{};
    double alt_deg = 0.0;
    double range_km = 0.0;
    double radius_km = 0.0;
  };

  // The highest altitude reachable within `dt_days` of evaluated point i: the angle that the
  // sphere of everywhere the satellite can get to subtends from the observer.
  double ceiling(std::size_t i, double dt_days) const {
    const Seen& s = seen_[i];
    if (s.state != Seen::State::valid) return 90.0 + 1.0;
    const double reach = reach_km(s.radius_km, dt_days * seconds_per_day);
    if (!(reach < s.range_km)) return 90.0 + 1.0;
    return s.alt_deg + std::asin(reach / s.range_km) * rad_to_deg;
  }

  std::vector<double> points_;
  std::vector<Seen> seen_;
  std::vector<std::pair<std::size_t, std::size_t>> stack_;
  double best_ = lowest_altitude_deg;
};

std::optional<RefinedPass> refine(const SatelliteTrack& track, const Crossings& c,
                                  double min_peak_alt_deg, PeakScan& scan) {
  const auto rise = bisect(track, c.rise_lo, c.rise_hi, true);
  if (!rise) return std::nullopt;
  const auto set = bisect(track, c.set_sample - two_minutes_days, c.set_sample, false);
  if (!set) return std::nullopt;

  RefinedPass p{*rise, *set, *rise, 0.0, 0.0, lowest_altitude_deg, 0.0};
  if (p.set >= p.rise) {
    const auto peak = scan.scan(track, p.rise, p.set);
    p.peak_alt = peak.alt_deg;
    p.peak_az = peak.az_deg;
    p.peak_t = peak.t;
  }
  if (min_peak_alt_deg > p.peak_alt) return std::nullopt;

  const auto at_rise = track.alt_az(p.rise);
  if (!at_rise) return std::nullopt;
  const auto at_set = track.alt_az(p.set);
  if (!at_set) return std::nullopt;
  p.rise_az = at_rise->azimuth_deg;
  p.set_az = at_set->azimuth_deg;
  return p;
}

TimedPass to_pass(const RefinedPass& p) {
  return TimedPass{
      Pass{format_utc_seconds(p.rise), format_utc_seconds(p.peak_t), format_utc_seconds(p.set),
           p.rise_az, p.peak_alt, p.peak_az, p.set_az, (p.set - p.rise) * seconds_per_day},
      p.rise, p.peak_t, p.set};
}

// 64-bit floor division and remainder for negative instants.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::uint64_t last_sample_index(double days) {
  const double n = days * seconds_per_day / 60.0;
  if (!(n > 0.0)) return 0;
  // 2^64 is the first double past the range; everything from there on saturates.
  if (n >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(n);
}

std::vector<TimedPass> predict_timed_passes(const ElementSet& elements, const Observer& observer,
                                            double start_jd, double days, double min_peak_alt_deg,
                                            IndexRunner& runner) {
  std::vector<TimedPass> passes;
  // A refused element set fails at every instant: every sample would be skipped.
  const auto made = SatelliteTrack::create(elements, observer);
  if (!made) return passes;
  const SatelliteTrack& track = *made;

  const std::uint64_t last = last_sample_index(days);
  const std::size_t buffer_size =
      last >= block_samples - 1 ? block_samples : static_cast<std::size_t>(last) + 1;
  std::vector<Sample> samples(buffer_size);
  std::vector<Crossings> found;
  std::vector<std::optional<RefinedPass>> refined;

  bool in_pass = false;
  double rise_lo = 0.0;
  double rise_hi = 0.0;
  std::uint64_t first = 0;
  for (;;) {
    const std::uint64_t remaining = last - first;  // samples in this block minus one
    const std::size_t count =
        remaining >= block_samples - 1 ? block_samples : static_cast<std::size_t>(remaining) + 1;

    const std::size_t pieces = std::min(pieces_per_block, count);
    auto sample_piece = [&](std::size_t piece) {
      sample_range(track, start_jd, first, count * piece / pieces, count * (piece + 1) / pieces,
                   samples.data());
    };
    runner.run(pieces, IndexTask(sample_piece));

    found.clear();
    for (std::size_t j = 0; j < count; ++j) {
      const Sample s = samples[j];
      if (s == Sample::failed || s == Sample::unchanged) continue;
      const bool up = s == Sample::up;
      if (up && !in_pass) {
        const double t = sample_time(start_jd, first + j);
        rise_lo = t - one_minute_days;
        rise_hi = rise_lo + two_minutes_days;
        in_pass = true;
      } else if (!up && in_pass) {
        in_pass = false;
        found.push_back({rise_lo, rise_hi, sample_time(start_jd, first + j)});
      }
    }

    refined.assign(found.size(), std::nullopt);
    auto refine_one = [&](std::size_t k) {
      // One scan buffer per thread, kept from pass to pass and search to search.
      thread_local PeakScan scan;
      refined[k] = refine(track, found[k], min_peak_alt_deg, scan);
    };
    runner.run(found.size(), IndexTask(refine_one));
    for (const auto& p : refined) {
      if (p) passes.push_back(to_pass(*p));
    }

    if (remaining < block_samples) break;
    first += block_samples;
  }
  return passes;
}

std::vector<Pass> predict_passes(const ElementSet& elements, const Observer& observer,
                                 double start_jd, double days, double min_peak_alt_deg,
                                 IndexRunner& runner) {
  auto timed = predict_timed_passes(elements, observer, start_jd, days, min_peak_alt_deg, runner);
  std::vector<Pass> passes;
  passes.reserve(timed.size());
  for (auto& t : timed) passes.push_back(std::move(t.pass));
  return passes;
}

std::vector<Pass> predict_passes(const ElementSet& elements, const Observer& observer,
                                 double start_jd, double days, double min_peak_alt_deg) {
  InlineRunner inline_runner;
  return predict_passes(elements, observer, start_jd, days, min_peak_alt_deg, inline_runner);
}

std::string_view compass_point(double azimuth_deg) {
  double a = std::fmod(azimuth_deg, 360.0);
  if (a < 0.0) a += 360.0;
  a = std::max(a, 0.0);
  const double whole = std::isnan(a) ? 0.0 : std::trunc(a);
  if (whole < 23.0) return "N";
  if (whole < 68.0) return "NE";
  if (whole < 113.0) return "E";
  if (whole < 158.0) return "SE";
  if (whole < 203.0) return "S";
  if (whole < 248.0) return "SW";
  if (whole < 293.0) return "W";
  if (whole < 338.0) return "NW";
  return "N";
}

std::string format_utc_seconds(double jd) {
  constexpr double limit = 9.0e18;  // seconds; keeps every step below inside 64 bits
  if (!std::isfinite(jd)) return "invalid";
  // jd · 86400 exactly, as the rounded product and its rounding error: truncating the rounded
  // product alone would put an instant a hair before a whole second on that second.
  const double product = jd * seconds_per_day;
  if (!(std::fabs(product) < limit)) return "invalid";
  const double error = std::fma(jd, seconds_per_day, -product);
  const double whole = std::floor(product);
  // A product that is not whole has its floor on the same side as the exact value; a whole
  // one is off by the error's sign.
  std::int64_t seconds_since_jd0 = static_cast<std::int64_t>(whole);
  if (whole == product) seconds_since_jd0 += static_cast<std::int64_t>(std::floor(error));

  // Julian date 0 is noon; from Julian date 0.5, days start at midnight. 1970-01-01 is day
  // 2440587 of that count.
  const std::int64_t since_midnight_jd0 = seconds_since_jd0 - 43200;
  const std::int64_t day = floor_div(since_midnight_jd0, 86400);
  const std::int64_t second_of_day = since_midnight_jd0 - day * 86400;

  // Days since 1970-01-01 to the proleptic Gregorian calendar, counting from 0000-03-01 so
  // the leap day ends each 400-year cycle's years.
  const std::int64_t z = day - 2440587 + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day_of_month = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  char text[64];
  const int hour = static_cast<int>(second_of_day / 3600);
  const int minute = static_cast<int>(second_of_day / 60 % 60);
  const int second = static_cast<int>(second_of_day % 60);
  std::snprintf(text, sizeof text, "%s%04lld-%02d-%02dT%02d:%02d:%02dZ", year < 0 ? "-" : "",
                static_cast<long long>(year < 0 ? -year : year), static_cast<int>(month),
                static_cast<int>(day_of_month), hour, minute, second);
  return text;
}

}  // namespace orvane::core
