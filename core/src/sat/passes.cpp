#include "orvane/core/sat/passes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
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
// Each block is cut into up to this many pieces for the runner, so a thread slowed down by the
// rest of the machine leaves its share to the others; a piece is not made shorter than
// `shortest_piece` samples, since each starts its batches afresh.
constexpr std::size_t pieces_per_block = 32;
constexpr std::size_t shortest_piece = 256;

// ---- How far a satellite can move: what lets the search skip evaluations it can prove
// ---- would not change its result.
//
// Anything the model keeps above the ground (it fails below one earth radius) on a bound orbit
// moves slower than the escape speed where it is, sqrt(2 mu / r), at most 11.19 km/s at the
// surface; a fifth more covers the model's departures from a Kepler orbit (its periodic terms
// are of the order of J2, a thousandth, and the lunar-solar ones smaller still). Where the
// semi-major axis is known not to exceed a_max over the window, the speed at r is at most the
// Kepler orbit's, sqrt(mu (2 / r - 1 / a_max)), with the same fifth. Seen from the rotating
// Earth, the frame's own motion adds up to the rotation rate times the distance from the
// Earth's axis. A fixed allowance covers small jumps of the model (branch switches, the capped
// Kepler solution) and all rounding.
constexpr double max_speed_km_s = 13.5;  // a fifth over the escape speed at the surface
constexpr double kepler_margin = 1.2;
constexpr double earth_rotation_rad_s = 7.3e-5;  // 7.2921e-5, rounded up
constexpr double allowance_km = 25.0;
// The semi-major axis bound is used only while drag moves it by under this fraction over the
// window: beyond, the model's drag terms are far from a Kepler orbit's slow decay.
constexpr double largest_drag_change = 0.05;

// How fast one satellite can move, from its model's coefficients and the window searched.
class Motion {
 public:
  Motion(const sgp4::Propagator& p, double from_minutes, double to_minutes) {
    std::array<double, sgp4::NearEarthColumns::field_count> c{};
    sgp4::NearEarthColumns::fill(c.data(), 1, 0, p);
    const auto at = [&](sgp4::NearEarthColumns::Field f) { return c[static_cast<std::size_t>(f)]; };
    using F = sgp4::NearEarthColumns::Field;
    const double radius = at(F::radius_km);
    const double xke_km = at(F::xke) * radius * std::sqrt(radius) / 60.0;  // km^1.5 / s
    mu_ = xke_km * xke_km * (1.0 + 1e-9);
    floor_km_ = radius * (1.0 - 1e-9);
    anywhere_km_s_ = kepler_speed(floor_km_);
    // Near the earth the mean semi-major axis is the epoch's, ao, times tempa^2, with
    // tempa = 1 - cc1 t - d2 t^2 - d3 t^3 - d4 t^4 (the last three for full drag only); over
    // |t| <= T, |tempa| <= 1 + |cc1| T + |d2| T^2 + |d3| T^3 + |d4| T^4 whatever the signs.
    // (A negative drag term raises the axis; the bound holds all the same.) Deep-space orbits
    // integrate their mean motion (resonance) and keep the escape bound; so do orbits whose
    // drag moves the axis much, near decay, where the model is far from a slow Kepler decay.
    if (p.is_deep_space()) return;
    const double cc1 = at(F::cc1);
    const double t = std::max(std::fabs(from_minutes), std::fabs(to_minutes));
    double change = std::fabs(cc1) * t;
    if (at(F::simple_drag) == 0.0) {
      change += std::fabs(at(F::d2)) * t * t + std::fabs(at(F::d3)) * t * t * t +
                std::fabs(at(F::d4)) * t * t * t * t;
    }
    if (!(change <= largest_drag_change)) return;
    const double tempa = 1.0 + change;
    const double a_max_km = at(F::ao) * radius * tempa * tempa * (1.0 + 1e-9);
    if (!(a_max_km > 0.0) || !std::isfinite(a_max_km)) return;
    inverse_a_max_ = 1.0 / a_max_km;

    // The distance from the centre, as the model computes it (earth radii), bounded term by
    // term over the window:
    //   am in ao [(1 - change)^2, (1 + change)^2];
    //   em = ecco - tempe, |tempe| <= |bstar cc4| T + 2 |bstar cc5| (the last for full drag),
    //     raised to 1e-6 when below it;
    //   el^2 = axnl^2 + aynl^2 with axnl = em cos w, aynl = em sin w + aycof / (am (1 - em^2)),
    //     so el <= em + |aycof| / (am (1 - em^2));
    //   rl = am (1 - ecose), |ecose| <= el (a dot product with a unit vector);
    //   mrt = rl (1 - 1.5 temp2 betal con41) + 0.5 temp1 x1mth2 cos2u, with betal in [0, 1],
    //     x1mth2 in [0, 1], temp1 = j2 / (2 pl), temp2 = temp1 / pl and pl = am (1 - el^2).
    // A part in a million covers the rounding, and |cos2u| up to 1.1 the Kepler solution (its
    // (sinu, cosu) is a unit vector to well within that).
    const double am_lo = at(F::ao) * (1.0 - change) * (1.0 - change);
    const double am_hi = at(F::ao) * tempa * tempa;
    double tempe = std::fabs(at(F::bstar_cc4)) * t;
    if (at(F::simple_drag) == 0.0) tempe += 2.0 * std::fabs(at(F::bstar_cc5));
    const double em = std::max(at(F::ecco) + tempe, 1.0e-6);
    if (!(em < 0.5)) {
      anywhere_km_s_ = kepler_speed(floor_km_);
      return;
    }
    const double el = em + std::fabs(at(F::aycof)) / (am_lo * (1.0 - em * em));
    const double pl = am_lo * (1.0 - el * el);
    if (!(el < 0.9) || !(pl > 0.0)) {
      anywhere_km_s_ = kepler_speed(floor_km_);
      return;
    }
    const double temp1 = 0.5 * std::fabs(at(F::j2)) / pl;
    const double temp2 = temp1 / pl;
    const double con41 = at(F::con41);
    const double short_lo = 1.0 - 1.5 * temp2 * std::max(con41, 0.0);
    const double short_hi = 1.0 - 1.5 * temp2 * std::min(con41, 0.0);
    const double wobble = 0.5 * temp1 * 1.1;
    const double lowest = (am_lo * (1.0 - el) * short_lo - wobble) * radius * (1.0 - 1e-6);
    const double highest = (am_hi * (1.0 + el) * short_hi + wobble) * radius * (1.0 + 1e-6);
    if (lowest > floor_km_ && std::isfinite(highest)) {
      floor_km_ = lowest;
      ceiling_km_ = highest;
    }
    anywhere_km_s_ = kepler_speed(floor_km_);
  }

  // How far (km) a satellite `up_km` above the observer's horizon plane, `radius_km` from the
  // centre, must travel to cross that plane. The plane's distance always bounds it. When the
  // distance from the centre stays within [floor, ceiling], more: the satellite is above the
  // plane exactly where its direction is within phi of the observer's up direction n, with
  // cos phi = (n . o) / r (o the observer), so it must first turn (seen from the centre) to
  // within phi_ceiling of n to rise, or out past phi_floor to set; a path at radius floor or
  // more that turns by an angle d is at least floor * d long.
  double clearance_km(double up_km, double radius_km) const {
    const double plane = std::fabs(up_km);
    if (!(ceiling_km_ > 0.0)) return plane;
    // The satellite's angle from n, then the angle d it must turn through, as sine and cosine.
    const double cos_now = std::clamp((up_km + up_of_observer_km_) / radius_km, -1.0, 1.0);
    const double sin_now = std::sqrt(1.0 - cos_now * cos_now);
    double sin_d, cos_d;
    if (up_km < 0.0) {
      sin_d = sin_now * cos_rise_ - cos_now * sin_rise_;
      cos_d = cos_now * cos_rise_ + sin_now * sin_rise_;
    } else {
      sin_d = sin_set_ * cos_now - cos_set_ * sin_now;
      cos_d = cos_set_ * cos_now + sin_set_ * sin_now;
    }
    if (!(sin_d > 0.0)) return plane;
    // d >= asin(sin d) >= sin d + sin^3 d / 6 when d is under a right angle; beyond it,
    // d = pi - asin(sin d) >= pi - (pi / 2) sin d.
    const double d = cos_d >= 0.0 ? sin_d * (1.0 + sin_d * sin_d / 6.0)
                                  : std::numbers::pi - 0.5 * std::numbers::pi * sin_d;
    return std::max(plane, floor_km_ * d * (1.0 - 1e-6));
  }

  // Passes that stay below `min_peak_deg` are dropped; this finds the low ones without
  // refining them. Write the observer o = (n . o) n + p with p across n (|p| is the ellipsoid's
  // small offset of the normal from the centre) and a satellite at q, r = |q|, phi from n.
  // Above elevation e: (q - o) . n >= tan e |q_across - p| >= tan e (r sin phi - |p|), so
  // r cos(phi + e) >= (n . o) cos e - |p| sin e, and over r <= ceiling the satellite must turn
  // to within phi_e = acos(((n . o) cos e - |p| sin e) / ceiling) - e of n first.
  void set_lowest_peak(const ObserverFrame& f, double min_peak_deg) {
    if (!(ceiling_km_ > 0.0) || !(min_peak_deg > 0.0 && min_peak_deg < 89.0)) return;
    const double e = (min_peak_deg - 1e-6) * deg_to_rad;
    const double o2 = f.x_km * f.x_km + f.y_km * f.y_km + f.z_km * f.z_km;
    const double across =
        std::sqrt(std::max(0.0, o2 - up_of_observer_km_ * up_of_observer_km_)) * (1.0 + 1e-6) +
        1e-6;
    const double need =
        (up_of_observer_km_ * std::cos(e) - across * std::sin(e)) / ceiling_km_ * (1.0 - 1e-12);
    const double phi = std::acos(std::clamp(need, -1.0, 1.0)) - e - 1e-9;
    cos_peak_ = std::cos(phi);
    sin_peak_ = std::sin(phi);
    has_peak_ = true;
  }

  // Whole seconds either way (at most 255) within which a satellite `up_km` above the horizon
  // plane, `radius_km` from the centre, stays below that elevation; 0 when nothing is known.
  std::uint8_t seconds_below_peak(double up_km, double radius_km) const {
    if (!has_peak_) return 0;
    const double cos_now = std::clamp((up_km + up_of_observer_km_) / radius_km, -1.0, 1.0);
    const double sin_now = std::sqrt(1.0 - cos_now * cos_now);
    const double sin_d = sin_now * cos_peak_ - cos_now * sin_peak_;
    const double cos_d = cos_now * cos_peak_ + sin_now * sin_peak_;
    if (!(sin_d > 0.0)) return 0;
    const double d = cos_d >= 0.0 ? sin_d * (1.0 + sin_d * sin_d / 6.0)
                                  : std::numbers::pi - 0.5 * std::numbers::pi * sin_d;
    const double distance = floor_km_ * d * (1.0 - 1e-6);
    const double c = allowance_km - distance;
    if (!(c < 0.0)) return 0;
    // At the speed bound of the whole orbit (reach_km never exceeds it), then checked.
    const double a = 0.5 * earth_rotation_rad_s * anywhere_km_s_;
    const double b = anywhere_km_s_ + earth_rotation_rad_s * radius_km;
    const double root = (-b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a);
    auto seconds = static_cast<int>(std::clamp(root, 0.0, 255.0));
    while (seconds > 0 && !(reach_km(radius_km, seconds) < distance)) --seconds;
    return static_cast<std::uint8_t>(seconds);
  }

  bool finds_low_passes() const { return has_peak_; }

  // How far (km) the satellite can be, between two instants dt_s apart, from the straight line
  // between its positions there (`ra_km`, `rb_km` from the centre): A dt^2 / 8 for an
  // acceleration bounded by A over the distances the speed bound allows from the nearer end,
  // and the allowance.
  double off_line_km(double ra_km, double rb_km, double dt_s) const {
    const double reach = std::max(reach_km(ra_km, 0.5 * dt_s), reach_km(rb_km, 0.5 * dt_s));
    return acceleration_bound(std::min(ra_km, rb_km) - reach, std::max(ra_km, rb_km) + reach) *
               dt_s * dt_s / 8.0 +
           allowance_km;
  }

  // An upper bound (km/s^2) on the acceleration of the Earth-fixed position anywhere between
  // `nearest_km` and `furthest_km` from the centre: gravity, a fifth more for the model's
  // departures from a Kepler orbit as for the speed, and the rotating frame's Coriolis and
  // centrifugal terms.
  double acceleration_bound(double nearest_km, double furthest_km) const {
    const double r = std::max(nearest_km, floor_km_);
    const double v = speed_from(r) + earth_rotation_rad_s * furthest_km;
    return kepler_margin * mu_ / (r * r) + 2.0 * earth_rotation_rad_s * v +
           earth_rotation_rad_s * earth_rotation_rad_s * furthest_km;
  }

  // The observer's side of the horizon test: n . o, and the angles above for these bounds.
  void set_observer(const ObserverFrame& f) {
    up_of_observer_km_ = f.up_x * f.x_km + f.up_y * f.y_km + f.sin_lat * f.z_km;
    if (!(ceiling_km_ > 0.0)) return;
    cos_rise_ = std::min(1.0, up_of_observer_km_ / ceiling_km_);
    sin_rise_ = std::sqrt(1.0 - cos_rise_ * cos_rise_);
    cos_set_ = std::min(1.0, up_of_observer_km_ / floor_km_);
    sin_set_ = std::sqrt(1.0 - cos_set_ * cos_set_);
  }

  // The bound at r (km), a fifth over the Kepler speed, and never above the fixed bound.
  double kepler_speed(double r) const {
    const double v = kepler_margin * std::sqrt(mu_ * (2.0 / r - inverse_a_max_));
    return v < max_speed_km_s ? v : max_speed_km_s;
  }

  // An upper bound on the speed (TEME, km/s) anywhere at r_km or more from the Earth's centre.
  double speed_from(double r_km) const {
    return r_km > floor_km_ ? kepler_speed(r_km) : anywhere_km_s_;
  }

  // An upper bound on the distance an Earth-fixed satellite position moves in `dt_s` seconds,
  // starting `radius_km` from the Earth's centre: it stays at least radius - v dt from the
  // centre (v the bound anywhere above the ground), and at most radius + v dt from the axis.
  double reach_km(double radius_km, double dt_s) const {
    const double nearest = radius_km - anywhere_km_s_ * dt_s - allowance_km;
    const double v = speed_from(nearest);
    return (v + earth_rotation_rad_s * radius_km) * dt_s +
           0.5 * earth_rotation_rad_s * v * dt_s * dt_s + allowance_km;
  }

  // The last whole number of `step_s` steps within which a satellite `clearance_km` from the
  // observer's horizon plane (either side) cannot reach it.
  std::uint64_t steps_clear(double radius_km, double clearance_km, double step_s) const {
    const double c = allowance_km - clearance_km;
    if (!(c < 0.0)) return 0;
    // The steps at the speed bound of the whole orbit first: they are clear.
    const auto root = [&](double v) {
      const double a = 0.5 * earth_rotation_rad_s * v;
      const double b = v + earth_rotation_rad_s * radius_km;
      return (-b + std::sqrt(b * b - 4.0 * a * c)) / (2.0 * a) / step_s;
    };
    const auto clear = [&](std::uint64_t n) {
      return reach_km(radius_km, static_cast<double>(n) * step_s) < clearance_km;
    };
    constexpr double cap = 1.0e9;
    const double global = anywhere_km_s_;
    auto lo = static_cast<std::uint64_t>(std::min(root(global), cap));
    // The root is rounded: step back until the bound itself says clear.
    while (lo > 0 && !clear(lo)) --lo;
    // Far out, where the speed bound at the current radius is well below the whole orbit's,
    // more steps may be clear: the last is found by halving, each candidate checked.
    // (Near the earth the two differ little.)
    if (!(radius_km > 1.5 * floor_km_)) return lo;
    const double here = speed_from(radius_km);
    if (!(here < 0.8 * global)) return lo;
    auto hi = static_cast<std::uint64_t>(std::min(root(here), cap)) + 2;
    if (hi <= lo) return lo;
    if (clear(hi)) return hi;  // only by the rounding of the root: stop there
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      (clear(mid) ? lo : hi) = mid;
    }
    return lo;
  }

 private:
  double mu_ = 0.0;  // km^3/s^2
  double floor_km_ = 0.0;
  double inverse_a_max_ = 0.0;             // 0: the escape speed
  double anywhere_km_s_ = max_speed_km_s;  // speed_from(0)
  double ceiling_km_ = 0.0;  // above floor_km_ when the distance from the centre is bounded
  double up_of_observer_km_ = 0.0;
  double cos_rise_ = 1.0, sin_rise_ = 0.0, cos_set_ = 1.0, sin_set_ = 0.0;
  bool has_peak_ = false;
  double cos_peak_ = 1.0, sin_peak_ = 0.0;
};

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
  bool below_peak = false;  // proved to stay below the lowest peak kept: not refined
  // Where the heights of the samples either side put the crossings (a guess only).
  std::optional<double> rise_guess, set_guess;
};

// A refined pass before its instants are written as text.
struct RefinedPass {
  double rise, set, peak_t;
  double rise_az, set_az, peak_alt, peak_az;
};

// Above the horizon or not at one sample, and for how many samples after it that is certain:
// how long the satellite needs to reach the horizon plane from where it is.
search::SignSample above_horizon(const SatelliteTrack& track, const Motion& motion, double jd) {
  const auto seen = look(track, jd);
  if (!seen) return {};
  return {
      altitude_deg(seen->where) > 0.0,
      motion.steps_clear(seen->radius_km, motion.clearance_km(seen->where.up_km, seen->radius_km),
                         sample_step_s)};
}

// ---- Screening on lanes ----
//
// The samples' signs from the batch propagator, a lane's worth of instants at a time, with the
// same skip as above from each. The signs are those the scalar path gives: a sample whose
// height above the horizon plane is within `decided_by_scalar_km` of zero, or whose lane
// failed, is evaluated again by the scalar path, and the lanes' positions differ from the
// scalar ones by well under a millimetre (far inside the skip's allowance). Which samples are
// evaluated does not change the walk's result (a skipped sample is proved to keep the sign of
// the sample whose skip covers it, or to fail), so the passes found are exactly the scalar
// search's.
//
// A batch's instants are spread out by the skip last seen, guessing that the next samples can
// skip about as far. They are taken in time order while each lies within what the samples
// before it decided (evaluated, or covered by a skip or by the line between two instants, see
// Motion::off_line_km); the first that does not is dropped with the rest of the batch, and the
// next batch starts at the first sample not decided. So every sample is decided exactly as the
// one-at-a-time walk would have it: an evaluated sample has its own sign, a skipped one the
// sign of a sample whose skip (or line) covers it, which is also the sign of every sample
// evaluated between them (they lie in the same skip).
constexpr double decided_by_scalar_km = 0.01;
constexpr std::size_t lane_chunk = 8;

// `below` (when given) gets, for each sample, the whole seconds before and after its instant
// (at most 255) within which the satellite is known to stay below the lowest peak kept:
// Motion::seconds_below_peak of an evaluated sample; up to the end of the skip either way for
// a sample below the horizon and the samples its skip covers (the horizon is further); none
// for the others.
struct BelowPeak {
  std::uint8_t* before;
  std::uint8_t* after;
};

void sample_signs_on_lanes(const SatelliteTrack& track, const Motion& motion, double start_jd,
                           std::uint64_t first, std::size_t begin, std::size_t end,
                           search::Sign* out, const BelowPeak* below, float* heights) {
  thread_local ScreenedPositions lanes;
  std::array<double, lane_chunk> jds{};
  std::array<std::size_t, lane_chunk> at{};
  const ObserverFrame& frame = track.frame();
  // The last two samples decided by their own evaluation, and their skips: where the next
  // batch's instants go (a guess only).
  double p0 = 0.0, s0 = 0.0, p1 = 0.0, s1 = 0.0;
  std::array<double, lane_chunk> ups{}, radii{};
  for (std::size_t j = begin; j < end;) {
    std::size_t k = 0;
    const double slope = p1 > p0 ? std::clamp((s1 - s0) / (p1 - p0), -1.0, 1.0) : 0.0;
    for (std::size_t m = j; m < end && k < lane_chunk; ++k) {
      at[k] = m;
      jds[k] = search::grid_time(start_jd, first + m, sample_step_s);
      // Half the skip the last two suggest here, so that most batches are used whole.
      const double guess =
          std::clamp(0.5 * (s1 + slope * (static_cast<double>(m) - p1)), 0.0, 64.0);
      m += 1 + static_cast<std::size_t>(guess);
    }
    screen_earth_fixed(track, std::span(jds.data(), k), lanes);
    const auto on_lane = [&](std::size_t i) {
      return lanes.ok[i] && std::fabs(ups[i]) > decided_by_scalar_km;
    };
    std::size_t decided = j;  // samples before it are decided
    for (std::size_t i = 0; i < k; ++i) {
      const double x = lanes.x_km[i], y = lanes.y_km[i], z = lanes.z_km[i];
      const Topocentric where = topocentric(frame, x, y, z);
      ups[i] = where.up_km;
      radii[i] = std::sqrt(x * x + y * y + z * z);
      if (at[i] > decided) {
        // Not reached by the skips: the samples before it are still decided when the
        // satellite stays on one side of the plane all the way from the instant before. It
        // stays within off_line_km of the straight line between the two positions, and the
        // line's height above the plane lies between theirs.
        const std::size_t a = at[i - 1];
        const double dt_s = static_cast<double>(at[i] - a) * sample_step_s;
        if (!(on_lane(i - 1) && on_lane(i) && (ups[i - 1] > 0.0) == (ups[i] > 0.0) &&
              std::min(std::fabs(ups[i - 1]), std::fabs(ups[i])) >
                  motion.off_line_km(radii[i - 1], radii[i], dt_s)))
          break;
        for (std::size_t m = decided; m < at[i]; ++m) {
          out[m] = search::Sign::unchanged;
          heights[m] = std::numeric_limits<float>::quiet_NaN();
        }
        if (below) {
          for (std::size_t m = decided; m < at[i]; ++m) {
            const bool down = ups[i] < 0.0;
            below->before[m] =
                down ? static_cast<std::uint8_t>(std::min<std::size_t>(60 * (m - a), 255)) : 0;
            below->after[m] =
                down ? static_cast<std::uint8_t>(std::min<std::size_t>(60 * (at[i] - m), 255)) : 0;
          }
        }
        decided = at[i];
      }
      const double r = radii[i];
      const bool on_lane_here = on_lane(i);
      search::SignSample seen;
      bool exact = true;
      if (!on_lane_here) {
        seen = above_horizon(track, motion, jds[i]);
      } else {
        const double clearance = motion.clearance_km(where.up_km, r);
        // Up to the batch's next instant it is enough to know the skip reaches it; the skip
        // itself is found where the batch ends or the skip falls short.
        const std::size_t need = i + 1 < k ? at[i + 1] - at[i] - 1 : 0;
        if (i + 1 < k &&
            motion.reach_km(r, static_cast<double>(need) * sample_step_s) < clearance) {
          seen = {where.up_km > 0.0, need};
          exact = false;
        } else {
          seen = {where.up_km > 0.0, motion.steps_clear(r, clearance, sample_step_s)};
        }
      }
      out[at[i]] = !seen.positive   ? search::Sign::failed
                   : *seen.positive ? search::Sign::positive
                                    : search::Sign::negative;
      std::size_t reach = at[i] + 1;
      if (seen.positive) {
        reach += static_cast<std::size_t>(std::min<std::uint64_t>(seen.same_for, end - reach));
        // Samples of the batch in the skip are overwritten by their own (the same) sign.
        for (std::size_t m = std::max(decided, at[i] + 1); m < reach; ++m) {
          out[m] = search::Sign::unchanged;
          heights[m] = std::numeric_limits<float>::quiet_NaN();
        }
      }
      heights[at[i]] =
          on_lane_here ? static_cast<float>(where.up_km) : std::numeric_limits<float>::quiet_NaN();
      if (below) {
        const std::size_t here = at[i];
        const auto seconds = [](std::uint64_t steps) {
          return static_cast<std::uint8_t>(std::min<std::uint64_t>(steps * 60, 255));
        };
        if (seen.positive && !*seen.positive && seen.same_for > 0) {
          for (std::size_t m = here; m < reach; ++m) {
            below->before[m] = seconds(m - here);
            below->after[m] = seconds(seen.same_for - (m - here));
          }
          below->before[here] = below->after[here];
        } else {
          const std::uint8_t e = seen.positive && on_lane_here
                                     ? motion.seconds_below_peak(where.up_km, r)
                                     : std::uint8_t{0};
          below->before[here] = below->after[here] = e;
          for (std::size_t m = std::max(decided, here + 1); m < reach; ++m)
            below->before[m] = below->after[m] = 0;
        }
      }
      decided = std::max(decided, reach);
      if (exact) {
        p0 = p1, s0 = s1;
        p1 = static_cast<double>(at[i]);
        s1 = static_cast<double>(std::min<std::uint64_t>(seen.same_for, 64));
      }
    }
    j = decided;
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

// Both crossings of a pass at once, screened on lanes, the halvings walked exactly as
// refine_change walks them. Each round screens, for each crossing, instants the next halvings
// may visit: first the seven the next three can (the middles of the brackets each can leave,
// computed as refine_change computes them), then the path the halvings would take if the
// horizon were crossed where the heights above its plane seen so far put it, up to eight
// halvings ahead. A halving whose middle is among the screened instants decides on its lane's
// sign (or on the scalar path within `decided_by_scalar_km` of the plane; a failed lane is a
// failure of the scalar path at the same instant); one whose middle is not waits for the next
// round. Which instants are screened decides only how many rounds it takes: every halving
// decides at its own middle as the scalar halving would, so the answers are crossing's.
class Halving {
 public:
  // `guess`: roughly where the crossing is, from the samples' heights, if known.
  Halving(double fails_jd, double holds_jd, bool rising, std::optional<double> guess)
      : b_{fails_jd, holds_jd}, rising_(rising), guess_(guess), rough_(guess.has_value()) {}

  bool done() const {
    return failed_ || std::fabs(b_.holds_jd - b_.fails_jd) * seconds_per_day < bisection_stop_s ||
           steps_ >= max_bisection_steps;
  }
  std::optional<double> answer() const {
    if (failed_) return std::nullopt;
    return b_.middle();
  }

  // The instants to screen next, in time order, appended to `out`.
  void candidates(std::vector<double>& out) {
    const std::size_t first = out.size();
    if (!guess_) {
      three_halvings(b_, out);
      return;
    }
    // The halvings as they go if the condition starts to hold at *guess_; after a rough guess
    // (from samples a minute apart) five of them, then every way the next three can go.
    search::Bracket b = b_;
    int steps = steps_;
    const int ahead = rough_ ? 5 : 8;
    for (int k = 0; k < ahead; ++k) {
      if (std::fabs(b.holds_jd - b.fails_jd) * seconds_per_day < bisection_stop_s ||
          steps >= max_bisection_steps)
        break;
      const double mid = b.middle();
      out.push_back(mid);
      const bool holds = (mid > *guess_) == (b.holds_jd > b.fails_jd);
      (holds ? b.holds_jd : b.fails_jd) = mid;
      ++steps;
    }
    if (rough_ && !(std::fabs(b.holds_jd - b.fails_jd) * seconds_per_day < bisection_stop_s ||
                    steps >= max_bisection_steps))
      three_halvings(b, out);
    rough_ = false;
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  }

  // The halvings the screened instants jds[begin, end) allow, and a guess of the crossing for
  // the next round.
  void walk(const SatelliteTrack& track, const std::vector<double>& jds,
            const ScreenedPositions& lanes, std::size_t begin, std::size_t end) {
    const ObserverFrame& frame = track.frame();
    while (!done()) {
      const double mid = b_.middle();
      std::size_t i = begin;
      while (i < end && jds[i] != mid) ++i;
      if (i == end) break;
      std::optional<bool> above;
      if (!lanes.ok[i]) {
        failed_ = true;
        return;
      }
      const Topocentric where = topocentric(frame, lanes.x_km[i], lanes.y_km[i], lanes.z_km[i]);
      if (std::fabs(where.up_km) > decided_by_scalar_km) {
        above = where.up_km > 0.0;
      } else {
        const auto seen = look(track, mid);
        if (!seen) {
          failed_ = true;
          return;
        }
        above = altitude_deg(seen->where) > 0.0;
      }
      const bool holds = *above == rising_;
      (holds ? b_.holds_jd : b_.fails_jd) = mid;
      ++steps_;
    }
    if (done()) return;
    // The guess: where the height above the plane, drawn straight between the nearest
    // screened instants either side of the bracket's middle, is zero.
    const double mid = b_.middle();
    double t0 = 0.0, h0 = 0.0, t1 = 0.0, h1 = 0.0;
    bool have0 = false, have1 = false;
    for (std::size_t i = begin; i < end; ++i) {
      if (!lanes.ok[i]) continue;
      const double up = topocentric(frame, lanes.x_km[i], lanes.y_km[i], lanes.z_km[i]).up_km;
      if (jds[i] <= mid && (!have0 || jds[i] > t0)) {
        t0 = jds[i], h0 = up, have0 = true;
      } else if (jds[i] > mid && (!have1 || jds[i] < t1)) {
        t1 = jds[i], h1 = up, have1 = true;
      }
    }
    guess_.reset();
    if (have0 && have1 && h0 != h1) {
      const double t = t0 + (t1 - t0) * (h0 / (h0 - h1));
      if (std::isfinite(t)) guess_ = t;
    }
  }

 private:
  // The middles of the bracket's halves and quarters, in time order (addition commutes, so
  // each is the value refine_change computes from either end).
  static void three_halvings(const search::Bracket& b, std::vector<double>& out) {
    const double a = std::min(b.fails_jd, b.holds_jd);
    const double c = std::max(b.fails_jd, b.holds_jd);
    const double m = (a + c) * 0.5;
    const double q1 = (a + m) * 0.5;
    const double q3 = (m + c) * 0.5;
    for (double t : {(a + q1) * 0.5, q1, (q1 + m) * 0.5, m, (m + q3) * 0.5, q3, (q3 + c) * 0.5})
      out.push_back(t);
  }

  search::Bracket b_;
  bool rising_;
  int steps_ = 0;
  bool failed_ = false;
  std::optional<double> guess_;
  bool rough_ = false;
};

std::optional<std::pair<double, double>> crossings_on_lanes(const SatelliteTrack& track,
                                                            const Crossings& c) {
  thread_local ScreenedPositions lanes;
  thread_local std::vector<double> jds;
  Halving rise(c.rise_lo, c.rise_hi, true, c.rise_guess);
  Halving set(c.set_sample - two_minutes_days, c.set_sample, false, c.set_guess);
  while (!rise.done() || !set.done()) {
    jds.clear();
    if (!rise.done()) rise.candidates(jds);
    const std::size_t split = jds.size();
    if (!set.done()) set.candidates(jds);
    // One batch when the instants are in time order (the rise's before the set's), else two.
    if (split == 0 || split == jds.size() || jds[split - 1] <= jds[split]) {
      screen_earth_fixed(track, jds, lanes);
      if (!rise.done()) rise.walk(track, jds, lanes, 0, split);
      if (!set.done()) set.walk(track, jds, lanes, split, jds.size());
    } else {
      thread_local std::vector<double> later;
      later.assign(jds.begin() + static_cast<std::ptrdiff_t>(split), jds.end());
      jds.resize(split);
      screen_earth_fixed(track, jds, lanes);
      rise.walk(track, jds, lanes, 0, jds.size());
      screen_earth_fixed(track, later, lanes);
      set.walk(track, later, lanes, 0, later.size());
    }
    if ((rise.done() && !rise.answer()) || (set.done() && !set.answer())) return std::nullopt;
  }
  const auto r = rise.answer();
  const auto f = set.answer();
  if (!r || !f) return std::nullopt;
  return std::pair{*r, *f};
}

// An upper bound on the altitude (degrees) anywhere between two instants dt_s apart, from the
// satellite's places there: between them it is within rho of the straight line between the
// two (Motion::off_line_km; the horizon frame is the Earth-fixed one moved and turned, so the
// line and distances are the same in it), so the bound is the highest point of that line seen
// from the observer plus the angle a sphere of radius rho subtends at the line's nearest point.
// +infinity when nothing can be said.
double line_ceiling_deg(const Motion& motion, const Topocentric& pa, double ra_km,
                        const Topocentric& pb, double rb_km, double dt_s) {
  const double rho = motion.off_line_km(ra_km, rb_km, dt_s);
  const double d[3] = {pa.east_km, pa.north_km, pa.up_km};
  const double e[3] = {pb.east_km - d[0], pb.north_km - d[1], pb.up_km - d[2]};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double de = d[0] * e[0] + d[1] * e[1] + d[2] * e[2];
  const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
  const auto length = [&](double s) { return std::sqrt(dd + 2.0 * s * de + s * s * ee); };
  const auto sine = [&](double s) { return (d[2] + s * e[2]) / length(s); };
  // Along the line the sine of the altitude has one stationary point at most, where
  // e_up (d + s e)^2 = (d_up + s e_up) (d + s e) . e, which is linear in s.
  double highest = std::max(sine(0.0), sine(1.0));
  const double slope = e[2] * de - d[2] * ee;
  if (slope != 0.0) {
    const double s = (d[2] * de - e[2] * dd) / slope;
    if (s > 0.0 && s < 1.0) highest = std::max(highest, sine(s));
  }
  const double nearest = length(ee > 0.0 ? std::clamp(-de / ee, 0.0, 1.0) : 0.0);
  if (!(rho < nearest)) return std::numeric_limits<double>::infinity();
  return (std::asin(std::clamp(highest, -1.0, 1.0)) + std::asin(rho / nearest)) * rad_to_deg;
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
// The scan's first points, one in this many: deep-space passes are long and their altitude
// changes slowly, so the ceilings leave out long stretches.
constexpr std::size_t peak_coarse_points = 256;

struct Peak {
  double alt_deg = lowest_altitude_deg;
  double az_deg = 0.0;
  double t = 0.0;
};

// The highest of the 10-second points rise, rise + 10 s, ... up to set, the earliest on ties.
// A stretch is skipped when the sphere of everywhere the satellite can get to within it, seen
// from the observer, stays below the best altitude already found.
Peak find_peak(const SatelliteTrack& track, const Motion& motion, double rise, double set,
               PeakScan& scan) {
  const auto evaluate = [&](double jd) -> std::optional<PeakLook> {
    const auto l = look(track, jd);
    if (!l) return std::nullopt;
    return PeakLook{altitude_deg(l->where), l->where, l->range_km(), l->radius_km};
  };
  const auto ceiling = [&](const PeakLook& s, double dt_s) {
    const double reach = motion.reach_km(s.radius_km, dt_s);
    if (!(reach < s.range_km)) return std::numeric_limits<double>::infinity();
    return s.value + std::asin(reach / s.range_km) * rad_to_deg;
  };
  const auto between = [&](const PeakLook& a, const PeakLook& b, double dt_s) {
    return line_ceiling_deg(motion, a.where, a.radius_km, b.where, b.radius_km, dt_s);
  };
  const auto found =
      scan.scan(rise, set, peak_step_s, lowest_altitude_deg, evaluate, ceiling, between);
  if (!found) return Peak{lowest_altitude_deg, 0.0, rise};
  return Peak{found->sample->value, azimuth_deg(found->sample->where), found->jd};
}

// find_peak's answer from the lanes: every 10-second point on them, then the scalar path
// at each point within `peak_decided_by_scalar_deg` of the highest lane value, so the point
// chosen and the values given are the scalar ones. The lanes' altitudes differ from the
// scalar ones by under a micro-degree.
constexpr double peak_decided_by_scalar_deg = 1e-3;

// Long passes are screened in two rounds: one point in `peak_lane_stride` first, then only
// the points of the stretches between them whose line_ceiling_deg reaches within
// `peak_left_out_below_deg` of the highest lane value so far. A point left out is then more
// than peak_decided_by_scalar_deg (and the lanes' error) below the highest lane value, so it
// would not have been looked at on the scalar path either.
constexpr std::size_t peak_lane_stride = 6;
constexpr double peak_left_out_below_deg = peak_decided_by_scalar_deg + 1e-4;

Peak find_peak_on_lanes(const SatelliteTrack& track, const Motion& motion, double rise,
                        double set) {
  thread_local std::vector<double> points;
  thread_local std::vector<double> altitudes;
  thread_local std::vector<double> batch;
  thread_local std::vector<std::size_t> batch_at;
  thread_local std::vector<Topocentric> places;
  thread_local std::vector<double> radii;
  thread_local ScreenedPositions lanes;
  const double step_days = peak_step_s / seconds_per_day;
  points.clear();
  // The points as GridMaximum walks them, by repeated addition.
  for (double k = rise; k <= set; k += step_days) points.push_back(k);
  const Peak none{lowest_altitude_deg, 0.0, rise};
  if (points.empty()) return none;
  const std::size_t n = points.size();
  altitudes.assign(n, -std::numeric_limits<double>::infinity());
  places.resize(n);
  radii.resize(n);
  double best = -std::numeric_limits<double>::infinity();
  const auto screen = [&] {
    screen_earth_fixed(track, batch, lanes);
    for (std::size_t m = 0; m < batch.size(); ++m) {
      if (!lanes.ok[m]) continue;
      const std::size_t i = batch_at[m];
      const double x = lanes.x_km[m], y = lanes.y_km[m], z = lanes.z_km[m];
      places[i] = topocentric(track.frame(), x, y, z);
      radii[i] = std::sqrt(x * x + y * y + z * z);
      altitudes[i] = altitude_deg(places[i]);
      best = std::max(best, altitudes[i]);
    }
  };
  batch.clear();
  batch_at.clear();
  const bool two_rounds = n > 4 * peak_lane_stride;
  for (std::size_t i = 0; i < n; i += two_rounds ? peak_lane_stride : 1) {
    batch.push_back(points[i]);
    batch_at.push_back(i);
  }
  if (two_rounds && batch_at.back() != n - 1) {
    batch.push_back(points[n - 1]);
    batch_at.push_back(n - 1);
  }
  screen();
  if (two_rounds) {
    const std::vector<std::size_t> ends = batch_at;
    const double cut = best - peak_left_out_below_deg;
    batch.clear();
    batch_at.clear();
    for (std::size_t e = 0; e + 1 < ends.size(); ++e) {
      const std::size_t a = ends[e], b = ends[e + 1];
      const bool both = std::isfinite(altitudes[a]) && std::isfinite(altitudes[b]);
      if (both && line_ceiling_deg(motion, places[a], radii[a], places[b], radii[b],
                                   (points[b] - points[a]) * seconds_per_day) < cut)
        continue;
      for (std::size_t i = a + 1; i < b; ++i) {
        batch.push_back(points[i]);
        batch_at.push_back(i);
      }
    }
    if (!batch.empty()) screen();
  }
  std::optional<Peak> found;
  double highest = lowest_altitude_deg;
  for (std::size_t i = 0; i < n; ++i) {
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

std::optional<RefinedPass> refine(const SatelliteTrack& track, const Motion& motion,
                                  const Crossings& c, double min_peak_alt_deg, PeakScan& scan) {
  // Near the earth on lanes; deep-space halvings cost the scalar price either way. A pass
  // whose rise or set cannot be refined is none, whichever fails first.
  std::optional<std::pair<double, double>> ends;
  if (!track.propagator().is_deep_space()) {
    ends = crossings_on_lanes(track, c);
  } else if (const auto rise = crossing(track, c.rise_lo, c.rise_hi, true)) {
    if (const auto set = crossing(track, c.set_sample - two_minutes_days, c.set_sample, false))
      ends = std::pair{*rise, *set};
  }
  if (!ends) return std::nullopt;

  RefinedPass p{ends->first, ends->second, ends->first, 0.0, 0.0, lowest_altitude_deg, 0.0};
  if (p.set >= p.rise) {
    // Near the earth on lanes; deep-space points cost the scalar price either way, and the scan
    // evaluates fewer of them.
    const auto peak = track.propagator().is_deep_space()
                          ? find_peak(track, motion, p.rise, p.set, scan)
                          : find_peak_on_lanes(track, motion, p.rise, p.set);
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
  // Refinement looks up to two minutes before the first sample; a day either side is ample.
  const double from_minutes = (start_jd - track.epoch_jd()) * minutes_per_day - minutes_per_day;
  const double to_minutes =
      (start_jd - track.epoch_jd()) * minutes_per_day + days * minutes_per_day + minutes_per_day;
  Motion motion(track.propagator(), from_minutes, to_minutes);
  motion.set_observer(track.frame());
  motion.set_lowest_peak(track.frame(), min_peak_alt_deg);
  // Near the earth, what the samples tell of the passes too low to keep.
  std::vector<std::uint8_t> before, after;
  const bool low_passes = motion.finds_low_passes() && !track.propagator().is_deep_space();
  if (low_passes) {
    before.resize(buffer_size);
    after.resize(buffer_size);
  }
  const BelowPeak below{before.data(), after.data()};
  // The samples' heights above the horizon plane where the lanes gave them (a guess of where
  // the crossings are, nothing more); kept from search to search on this thread.
  thread_local std::vector<float> heights;
  if (!track.propagator().is_deep_space()) heights.resize(buffer_size);
  // (The pieces may run on other threads, whose own `heights` are not this one.)
  float* const height_data = heights.data();
  const bool have_heights = !track.propagator().is_deep_space();
  std::uint64_t rise_index = 0;
  std::optional<double> rise_guess;
  // Where the height is zero on the line between sample i - 1's and sample i's, both in the
  // block and given by the lanes, on opposite sides.
  const auto between_samples = [&](std::uint64_t i) -> std::optional<double> {
    if (!have_heights || i <= first) return std::nullopt;
    const double h0 = height_data[static_cast<std::size_t>(i - 1 - first)];
    const double h1 = height_data[static_cast<std::size_t>(i - first)];
    if (!(h0 * h1 < 0.0)) return std::nullopt;
    const double t0 = search::grid_time(start_jd, i - 1, sample_step_s);
    return t0 + one_minute_days * (h0 / (h0 - h1));
  };
  const auto evaluate = [&](double jd) { return above_horizon(track, motion, jd); };
  for (;;) {
    const std::uint64_t remaining = last - first;  // samples in this block minus one
    const std::size_t count =
        remaining >= block_samples - 1 ? block_samples : static_cast<std::size_t>(remaining) + 1;

    const std::size_t pieces = std::clamp<std::size_t>(count / shortest_piece, 1, pieces_per_block);
    auto sample_piece = [&](std::size_t piece) {
      const std::size_t begin = count * piece / pieces;
      const std::size_t end = count * (piece + 1) / pieces;
      if (track.propagator().is_deep_space()) {
        search::sample_signs(evaluate, start_jd, sample_step_s, first, begin, end, samples.data());
      } else {
        sample_signs_on_lanes(track, motion, start_jd, first, begin, end, samples.data(),
                              low_passes ? &below : nullptr, height_data);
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
          rise_index = i;
          rise_guess = between_samples(i);
        },
        [&](std::uint64_t i) {
          // The pass's instants, rise and set refined and the peak's points, lie between the
          // sample before the rise and the set sample: when every minute between is covered
          // by what samples either side of it know, the pass stays below the lowest peak.
          bool low = low_passes && rise_index > first;
          for (std::uint64_t k = rise_index - 1; low && k < i; ++k) {
            const std::size_t a = static_cast<std::size_t>(k - first);
            low = after[a] + before[a + 1] >= 60;
          }
          found.push_back({rise_lo, rise_hi, search::grid_time(start_jd, i, sample_step_s), low,
                           rise_guess, between_samples(i)});
        });

    refined.assign(found.size(), std::nullopt);
    auto refine_one = [&](std::size_t k) {
      if (found[k].below_peak) return;
      if (worth && !worth(found[k].rise_lo, found[k].set_sample)) return;
      // One scan buffer per thread, kept from pass to pass and search to search.
      thread_local PeakScan scan(peak_coarse_points);
      refined[k] = refine(track, motion, found[k], min_peak_alt_deg, scan);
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
