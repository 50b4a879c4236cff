#include "orvane/core/sat/passes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "orvane/core/sat/position.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double one_minute_days = 60.0 / seconds_per_day;
constexpr double two_minutes_days = 120.0 / seconds_per_day;
constexpr double sample_step_s = 60.0;
constexpr double peak_step_s = 10.0;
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

// Above the horizon or not at one sample, and for how many samples after it that is certain:
// how long the satellite needs to reach the horizon plane from where it is.
search::SignSample above_horizon(const SatelliteTrack& track, double jd) {
  const auto seen = look(track, jd);
  if (!seen) return {};
  return {altitude_deg(seen->where) > 0.0,
          steps_clear(seen->radius_km, std::fabs(seen->where.up_km), sample_step_s)};
}

// ---- Screening on lanes ----
//
// The samples' signs from the batch propagator, a few consecutive minutes at a time, then the
// same skip as above from the last of them. The signs are those the scalar path gives: a
// sample whose height above the horizon plane is within `decided_by_scalar_km` of zero, or
// whose lane failed, is evaluated again by the scalar path, and the lanes' positions differ
// from the scalar ones by well under a millimetre. Which samples are evaluated does not change
// the walk's result (a skipped sample is proved to keep the sign, or to fail), so the passes
// found are exactly the scalar search's.
constexpr double decided_by_scalar_km = 0.01;
constexpr std::size_t lane_chunk = 8;

void sample_signs_on_lanes(const SatelliteTrack& track, double start_jd, std::uint64_t first,
                           std::size_t begin, std::size_t end, search::Sign* out) {
  thread_local ScreenedPositions lanes;
  std::array<double, lane_chunk> jds{};
  const ObserverFrame& frame = track.frame();
  for (std::size_t j = begin; j < end;) {
    const std::size_t k = std::min(lane_chunk, end - j);
    for (std::size_t i = 0; i < k; ++i)
      jds[i] = search::grid_time(start_jd, first + j + i, sample_step_s);
    screen_earth_fixed(track, std::span(jds.data(), k), lanes);
    search::SignSample last;
    for (std::size_t i = 0; i < k; ++i) {
      const double x = lanes.x_km[i], y = lanes.y_km[i], z = lanes.z_km[i];
      const Topocentric where = topocentric(frame, x, y, z);
      if (!lanes.ok[i] || !(std::fabs(where.up_km) > decided_by_scalar_km)) {
        last = above_horizon(track, jds[i]);
      } else {
        // Only the chunk's last sample's skip is taken.
        last = {where.up_km > 0.0, i + 1 < k ? 0
                                             : steps_clear(std::sqrt(x * x + y * y + z * z),
                                                           std::fabs(where.up_km), sample_step_s)};
      }
      out[j + i] = !last.positive   ? search::Sign::failed
                   : *last.positive ? search::Sign::positive
                                    : search::Sign::negative;
    }
    // The skip from the chunk's last sample, as the scalar sampling takes it.
    std::size_t next = j + k;
    if (last.positive) {
      const std::size_t skip =
          static_cast<std::size_t>(std::min<std::uint64_t>(last.same_for, end - next));
      for (std::size_t m = next; m < next + skip; ++m) out[m] = search::Sign::unchanged;
      next += skip;
    }
    j = next;
  }
}

// The horizon crossing inside [lo, hi] to under half a second; `rising` says which side the
// satellite is above the horizon on. Nothing when an evaluation fails.
std::optional<double> crossing(const SatelliteTrack& track, double lo, double hi, bool rising) {
  // The altitude alone, computed as alt_az computes it: the azimuth is not needed here.
  const auto above_on_hi_side = [&](double jd) -> std::optional<bool> {
    const auto seen = look(track, jd);
    if (!seen) return std::nullopt;
    return (altitude_deg(seen->where) > 0.0) == rising;
  };
  const auto b = search::refine_change(above_on_hi_side, search::Bracket{lo, hi}, bisection_stop_s,
                                       max_bisection_steps);
  if (!b) return std::nullopt;
  return b->middle();
}

// `crossing`, with the halvings' instants screened on lanes three halvings at a time: the seven
// instants the next three can visit (each the middle of a bracket the one before can leave,
// computed as refine_change computes it) in one batch, then the halvings walked as
// refine_change walks them, each deciding on its lane's sign, or on the scalar path where the
// satellite is within `decided_by_scalar_km` of the horizon plane. Same bracket, same answer.
constexpr int halvings_per_round = 3;

// Long: one round's seven instants, then the walk through them, kept beside each other.
std::optional<double> crossing_on_lanes(const SatelliteTrack& track, double lo, double hi,
                                        bool rising) {
  thread_local ScreenedPositions lanes;
  search::Bracket b{lo, hi};
  int steps = 0;
  const auto done = [&] {
    return std::fabs(b.holds_jd - b.fails_jd) * seconds_per_day < bisection_stop_s ||
           steps >= max_bisection_steps;
  };
  while (!done()) {
    // The middles of the bracket's halves and quarters, in time order (addition commutes, so
    // each is the value refine_change computes from either end).
    const double a = std::min(b.fails_jd, b.holds_jd);
    const double c = std::max(b.fails_jd, b.holds_jd);
    std::array<double, 7> t{};
    t[3] = (a + c) * 0.5;
    t[1] = (a + t[3]) * 0.5;
    t[5] = (t[3] + c) * 0.5;
    t[0] = (a + t[1]) * 0.5;
    t[2] = (t[1] + t[3]) * 0.5;
    t[4] = (t[3] + t[5]) * 0.5;
    t[6] = (t[5] + c) * 0.5;
    screen_earth_fixed(track, t, lanes);
    std::size_t node = 3;
    std::size_t half_width = 2;
    for (int h = 0; h < halvings_per_round && !done(); ++h) {
      const double mid = b.middle();
      std::optional<bool> above;
      if (mid != t[node] || !lanes.ok[node]) {
        // A failed lane is a failure of the scalar path at the same instant.
        if (mid == t[node]) return std::nullopt;
        const auto seen = look(track, mid);
        if (!seen) return std::nullopt;
        above = altitude_deg(seen->where) > 0.0;
      } else {
        const Topocentric where =
            topocentric(track.frame(), lanes.x_km[node], lanes.y_km[node], lanes.z_km[node]);
        if (std::fabs(where.up_km) > decided_by_scalar_km) {
          above = where.up_km > 0.0;
        } else {
          const auto seen = look(track, mid);
          if (!seen) return std::nullopt;
          above = altitude_deg(seen->where) > 0.0;
        }
      }
      const bool holds = *above == rising;
      (holds ? b.holds_jd : b.fails_jd) = mid;
      ++steps;
      // The bracket left is the later half when `mid` is now its earlier end.
      const bool later_half_left = mid == std::min(b.fails_jd, b.holds_jd);
      node = later_half_left ? node + half_width : node - half_width;
      half_width /= 2;
    }
  }
  return b.middle();
}

// What the peak search keeps of a 10-second point: the altitude, and what bounds how far it
// can climb nearby.
struct PeakLook {
  double value = lowest_altitude_deg;  // altitude, degrees
  Topocentric where{};
  double range_km = 0.0;
  double radius_km = 0.0;
};

using PeakScan = search::GridMaximum<PeakLook>;

struct Peak {
  double alt_deg = lowest_altitude_deg;
  double az_deg = 0.0;
  double t = 0.0;
};

// The highest of the 10-second points rise, rise + 10 s, ... up to set, the earliest on ties.
// A stretch is skipped when the sphere of everywhere the satellite can get to within it, seen
// from the observer, stays below the best altitude already found.
Peak find_peak(const SatelliteTrack& track, double rise, double set, PeakScan& scan) {
  const auto evaluate = [&](double jd) -> std::optional<PeakLook> {
    const auto l = look(track, jd);
    if (!l) return std::nullopt;
    return PeakLook{altitude_deg(l->where), l->where, l->range_km(), l->radius_km};
  };
  const auto ceiling = [](const PeakLook& s, double dt_s) {
    const double reach = reach_km(s.radius_km, dt_s);
    if (!(reach < s.range_km)) return std::numeric_limits<double>::infinity();
    return s.value + std::asin(reach / s.range_km) * rad_to_deg;
  };
  const auto found = scan.scan(rise, set, peak_step_s, lowest_altitude_deg, evaluate, ceiling);
  if (!found) return Peak{lowest_altitude_deg, 0.0, rise};
  return Peak{found->sample->value, azimuth_deg(found->sample->where), found->jd};
}

// find_peak's answer from the lanes: every 10-second point on them, then the scalar path
// at each point within `peak_decided_by_scalar_deg` of the highest lane value, so the point
// chosen and the values given are the scalar ones. The lanes' altitudes differ from the
// scalar ones by under a micro-degree.
constexpr double peak_decided_by_scalar_deg = 1e-3;

Peak find_peak_on_lanes(const SatelliteTrack& track, double rise, double set) {
  thread_local std::vector<double> points;
  thread_local std::vector<double> altitudes;
  thread_local ScreenedPositions lanes;
  const double step_days = peak_step_s / seconds_per_day;
  points.clear();
  // The points as GridMaximum walks them, by repeated addition.
  for (double k = rise; k <= set; k += step_days) points.push_back(k);
  const Peak none{lowest_altitude_deg, 0.0, rise};
  if (points.empty()) return none;
  screen_earth_fixed(track, points, lanes);
  altitudes.assign(points.size(), -std::numeric_limits<double>::infinity());
  double best = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!lanes.ok[i]) continue;
    altitudes[i] =
        altitude_deg(topocentric(track.frame(), lanes.x_km[i], lanes.y_km[i], lanes.z_km[i]));
    best = std::max(best, altitudes[i]);
  }
  std::optional<Peak> found;
  double highest = lowest_altitude_deg;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!(altitudes[i] >= best - peak_decided_by_scalar_deg)) continue;
    const auto l = look(track, points[i]);
    if (!l) continue;
    const double value = altitude_deg(l->where);
    if (value > highest) {
      highest = value;
      found = Peak{value, azimuth_deg(l->where), points[i]};
    }
  }
  return found ? *found : none;
}

std::optional<RefinedPass> refine(const SatelliteTrack& track, const Crossings& c,
                                  double min_peak_alt_deg, PeakScan& scan) {
  // Near the earth on lanes; deep-space halvings cost the scalar price either way.
  const bool lanes = !track.propagator().is_deep_space();
  const auto cross = [&](double lo, double hi, bool rising) {
    return lanes ? crossing_on_lanes(track, lo, hi, rising) : crossing(track, lo, hi, rising);
  };
  const auto rise = cross(c.rise_lo, c.rise_hi, true);
  if (!rise) return std::nullopt;
  const auto set = cross(c.set_sample - two_minutes_days, c.set_sample, false);
  if (!set) return std::nullopt;

  RefinedPass p{*rise, *set, *rise, 0.0, 0.0, lowest_altitude_deg, 0.0};
  if (p.set >= p.rise) {
    // Near the earth on lanes; deep-space points cost the scalar price either way, and the scan
    // evaluates fewer of them.
    const auto peak = track.propagator().is_deep_space() ? find_peak(track, p.rise, p.set, scan)
                                                         : find_peak_on_lanes(track, p.rise, p.set);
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
  return predict_timed_passes(elements, observer, start_jd, days, min_peak_alt_deg, runner, {});
}

std::vector<TimedPass> predict_timed_passes(
    const ElementSet& elements, const Observer& observer, double start_jd, double days,
    double min_peak_alt_deg, IndexRunner& runner,
    const std::function<bool(double from_jd, double to_jd)>& worth) {
  std::vector<TimedPass> passes;
  // A refused element set fails at every instant: every sample would be skipped.
  const auto made = SatelliteTrack::create(elements, observer);
  if (!made) return passes;
  const SatelliteTrack& track = *made;

  const std::uint64_t last = last_sample_index(days);
  const std::size_t buffer_size =
      last >= block_samples - 1 ? block_samples : static_cast<std::size_t>(last) + 1;
  std::vector<search::Sign> samples(buffer_size);
  std::vector<Crossings> found;
  std::vector<std::optional<RefinedPass>> refined;

  search::SignChanges changes;
  double rise_lo = 0.0;
  double rise_hi = 0.0;
  std::uint64_t first = 0;
  const auto evaluate = [&](double jd) { return above_horizon(track, jd); };
  for (;;) {
    const std::uint64_t remaining = last - first;  // samples in this block minus one
    const std::size_t count =
        remaining >= block_samples - 1 ? block_samples : static_cast<std::size_t>(remaining) + 1;

    const std::size_t pieces = std::min(pieces_per_block, count);
    auto sample_piece = [&](std::size_t piece) {
      const std::size_t begin = count * piece / pieces;
      const std::size_t end = count * (piece + 1) / pieces;
      if (track.propagator().is_deep_space()) {
        search::sample_signs(evaluate, start_jd, sample_step_s, first, begin, end, samples.data());
      } else {
        sample_signs_on_lanes(track, start_jd, first, begin, end, samples.data());
      }
    };
    runner.run(pieces, IndexTask(sample_piece));

    // A rise lies within a minute either side of the first sample seen up; a set within the
    // two minutes before the first sample seen down again.
    found.clear();
    changes.walk(
        samples.data(), count, first,
        [&](std::uint64_t i) {
          rise_lo = search::grid_time(start_jd, i, sample_step_s) - one_minute_days;
          rise_hi = rise_lo + two_minutes_days;
        },
        [&](std::uint64_t i) {
          found.push_back({rise_lo, rise_hi, search::grid_time(start_jd, i, sample_step_s)});
        });

    refined.assign(found.size(), std::nullopt);
    auto refine_one = [&](std::size_t k) {
      if (worth && !worth(found[k].rise_lo, found[k].set_sample)) return;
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

}  // namespace orvane::core
