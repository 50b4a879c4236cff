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

enum class Sample : std::uint8_t { failed, down, up };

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

double sample_time(double start_jd, std::uint64_t i) { return start_jd + (static_cast<double>(i) * 60.0) / 86400.0; }

Sample sample_at(const SatelliteTrack& track, double jd) {
  const auto seen = track.alt_az(jd);
  if (!seen) return Sample::failed;
  return seen->altitude_deg > 0.0 ? Sample::up : Sample::down;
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

std::optional<RefinedPass> refine(const SatelliteTrack& track, const Crossings& c, double min_peak_alt_deg) {
  const auto rise = bisect(track, c.rise_lo, c.rise_hi, true);
  if (!rise) return std::nullopt;
  const auto set = bisect(track, c.set_sample - two_minutes_days, c.set_sample, false);
  if (!set) return std::nullopt;

  RefinedPass p{*rise, *set, *rise, 0.0, 0.0, lowest_altitude_deg, 0.0};
  if (p.set >= p.rise) {
    // Repeated addition, not rise + k·step: the instants must be the ones a step-by-step walk
    // lands on, since the peak's time is reported to the second.
    for (double k = p.rise; k <= p.set; k += peak_step_days) {
      const auto seen = track.alt_az(k);
      if (!seen) continue;
      if (seen->altitude_deg > p.peak_alt) {
        p.peak_alt = seen->altitude_deg;
        p.peak_az = seen->azimuth_deg;
        p.peak_t = k;
      }
    }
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

Pass to_pass(const RefinedPass& p) {
  return Pass{format_utc_seconds(p.rise), format_utc_seconds(p.peak_t), format_utc_seconds(p.set),
              p.rise_az,                  p.peak_alt,                   p.peak_az,
              p.set_az,                   (p.set - p.rise) * seconds_per_day};
}

// 64-bit floor division and remainder for negative instants.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::uint64_t last_sample_index(double days) {
  const double n = days * seconds_per_day / 60.0;
  if (!(n > 0.0)) return 0;
  // 2^64 is the first double past the range; everything from there on saturates.
  if (n >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(n);
}

std::vector<Pass> predict_passes(const ElementSet& elements, const Observer& observer, double start_jd, double days,
                                 double min_peak_alt_deg, IndexRunner& runner) {
  std::vector<Pass> passes;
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
    const std::size_t count = remaining >= block_samples - 1 ? block_samples : static_cast<std::size_t>(remaining) + 1;

    const std::size_t pieces = std::min(pieces_per_block, count);
    auto sample_piece = [&](std::size_t piece) {
      const std::size_t begin = count * piece / pieces;
      const std::size_t end = count * (piece + 1) / pieces;
      for (std::size_t j = begin; j < end; ++j) samples[j] = sample_at(track, sample_time(start_jd, first + j));
    };
    runner.run(pieces, IndexTask(sample_piece));

    found.clear();
    for (std::size_t j = 0; j < count; ++j) {
      const Sample s = samples[j];
      if (s == Sample::failed) continue;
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
    auto refine_one = [&](std::size_t k) { refined[k] = refine(track, found[k], min_peak_alt_deg); };
    runner.run(found.size(), IndexTask(refine_one));
    for (const auto& p : refined) {
      if (p) passes.push_back(to_pass(*p));
    }

    if (remaining < block_samples) break;
    first += block_samples;
  }
  return passes;
}

std::vector<Pass> predict_passes(const ElementSet& elements, const Observer& observer, double start_jd, double days,
                                 double min_peak_alt_deg) {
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
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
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
