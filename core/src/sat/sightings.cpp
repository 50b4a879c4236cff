#include "orvane/core/sat/sightings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "orvane/core/bodies.hpp"
#include "orvane/core/sat/magnitude.hpp"
#include "orvane/core/sat/shadow.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"
#include "orvane/sgp4/batch.hpp"

namespace orvane::core {
namespace {

constexpr double span_bisection_stop_s = 0.5;
constexpr int max_bisection_steps = 64;
constexpr double shadow_probe_s = 1.0;
constexpr double max_sun_alt_rate_deg_per_min = 0.26;

// One instant of a pass and what was seen there (nothing when the model failed).
struct Point {
  double jd;
  double offset_s;
  std::optional<SightingView> view;
  bool visible() const { return view && view->visible; }
};

// The instants of a pass's track: every track_step_s from the rise while below the duration,
// then the set.
template <class Take>
void for_each_track_instant(double rise, double set, double duration_s, Take take) {
  for (std::size_t k = 0;; ++k) {
    const double offset = static_cast<double>(k) * track_step_s;
    if (!(offset < duration_s)) break;
    take(rise + offset / seconds_per_day, offset);
  }
  take(set, duration_s);
}

// Narrows the change between an instant seen visible and one that was not, and returns the
// visible end of the final bracket, so the reported span holds visible instants only. An
// instant the model cannot compute counts as not visible.
double visible_edge(const SightingLook& look, double visible_jd, double hidden_jd) {
  const auto visible = [&](double jd) -> std::optional<bool> {
    const auto v = look.at(jd);
    return v && v->visible;
  };
  // The bracket is at most one track step wide: the step limit is never what stops it.
  return search::refine_change(visible, search::Bracket{hidden_jd, visible_jd},
                               span_bisection_stop_s, max_bisection_steps)
      ->holds_jd;
}

// The longest run of visible track points (the earliest on ties), its ends refined against the
// neighbouring points, except where the run reaches the rise or the set, which bound every
// span. `visible(i)` tells whether point i (at jds[i]) is visible as SightingLook::at says.
struct Span {
  bool visible = false;
  double start_jd = 0.0, end_jd = 0.0;
  std::size_t first = 0, last = 0;  // the run's points
};

// `edge(visible_jd, hidden_jd)` is visible_edge's answer.
template <class Visible, class Edge>
Span longest_visible_run(std::span<const double> jds, Visible visible, Edge edge) {
  Span best;
  const std::size_t n = jds.size();
  for (std::size_t i = 0; i < n;) {
    if (!visible(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < n && visible(j + 1)) ++j;
    const double start = i == 0 ? jds[i] : edge(jds[i], jds[i - 1]);
    const double end = j + 1 == n ? jds[j] : edge(jds[j], jds[j + 1]);
    if (!best.visible || end - start > best.end_jd - best.start_jd)
      best = Span{true, start, end, i, j};
    i = j + 1;
  }
  return best;
}

void take_view(Sighting& s, const SightingView& v, bool& any_alt) {
  if (!any_alt || v.where.altitude_deg > s.visible_peak_alt_deg) {
    s.visible_peak_alt_deg = v.where.altitude_deg;
    any_alt = true;
  }
  if (v.magnitude && (!s.brightest_magnitude || *v.magnitude < *s.brightest_magnitude))
    s.brightest_magnitude = v.magnitude;
}

Sighting look_at_pass(const SightingLook& look, TimedPass pass) {
  Sighting s;
  s.pass = std::move(pass);
  const double rise = s.pass.rise_jd;
  const double set = s.pass.set_jd;
  const double duration_s = (set - rise) * seconds_per_day;

  std::vector<Point> points;
  std::vector<double> jds;
  for_each_track_instant(rise, set, duration_s, [&](double jd, double offset) {
    points.push_back(Point{jd, offset, look.at(jd)});
    jds.push_back(jd);
  });

  s.track.reserve(points.size());
  for (const Point& p : points) {
    if (p.view)
      s.track.push_back(TrackPoint{p.offset_s, p.view->where.altitude_deg,
                                   p.view->where.azimuth_deg, p.view->sunlit});
  }
  s.sun_alt_at_peak_deg = look.sun_alt_deg(s.pass.peak_jd);

  const Span span = longest_visible_run(
      jds, [&](std::size_t i) { return points[i].visible(); },
      [&](double visible_jd, double hidden_jd) {
        return visible_edge(look, visible_jd, hidden_jd);
      });
  if (!span.visible) return s;
  s.visible = true;
  s.visible_start_jd = span.start_jd;
  s.visible_end_jd = span.end_jd;
  const std::size_t best_first = span.first;
  const std::size_t best_last = span.last;
  const std::size_t n = points.size();

  bool any_alt = false;
  const auto at_start = points[best_first].jd == s.visible_start_jd ? points[best_first].view
                                                                    : look.at(s.visible_start_jd);
  if (at_start) take_view(s, *at_start, any_alt);
  for (std::size_t k = best_first; k <= best_last; ++k) {
    const Point& p = points[k];
    if (p.jd > s.visible_start_jd && p.jd < s.visible_end_jd) take_view(s, *p.view, any_alt);
  }
  const auto at_end =
      points[best_last].jd == s.visible_end_jd ? points[best_last].view : look.at(s.visible_end_jd);
  if (at_end) take_view(s, *at_end, any_alt);
  // The refined end lies within half a second of the change, so a second later is past it.
  if (best_last + 1 < n) {
    const auto after = look.at(s.visible_end_jd + shadow_probe_s / seconds_per_day);
    s.ends_in_shadow = after && !after->sunlit;
  }
  return s;
}

// Whether the Sun (`sun`, its place at the stretch's middle) can be at or below `sun_alt_deg`
// at some instant of [from, to]: its altitude changes by at most a quarter of a degree a
// minute (15 degrees an hour on the equator).
bool could_be_dark(const SightingLook& look, const Equatorial& sun, double from, double to,
                   double sun_alt_deg) {
  const double half_minutes = (to - from) * 0.5 * minutes_per_day;
  const double middle = look.sun_alt_deg(sun, (from + to) * 0.5);
  return !(middle - max_sun_alt_rate_deg_per_min * half_minutes - 0.01 > sun_alt_deg);
}

// How far inside the umbra a position is (km; not positive when outside or on the edge), as
// in_umbra draws the cone.
double umbra_depth_km(const Vec3& r, const Vec3& sun) {
  const double sun_distance = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
  const double behind = -(r.x * sun.x + r.y * sun.y + r.z * sun.z) / sun_distance;
  const double apex =
      sun_distance * earth_shadow_radius_km / (sun_radius_km - earth_shadow_radius_km);
  const double sin_half_angle = (sun_radius_km - earth_shadow_radius_km) / sun_distance;
  const double tan_half_angle = sin_half_angle / std::sqrt(1.0 - sin_half_angle * sin_half_angle);
  const double off_axis =
      std::sqrt(std::max(0.0, r.x * r.x + r.y * r.y + r.z * r.z - behind * behind));
  const double cone_radius = (apex - behind) * tan_half_angle;
  // The cone's side is within a degree of parallel to its axis, so the distance to it is the
  // radial gap to within a part in ten thousand.
  return std::min({behind, apex - behind, (cone_radius - off_axis) * 0.999});
}

// ---- Screening on the lanes ----
//
// A visible instant needs three things at once: the satellite at least rules.min_alt_deg high,
// outside the umbra, and the Sun at most rules.sun_alt_deg high. The batch propagator's lanes
// tell all three, with an approximate Sun, to within margins that cover:
// - the lanes: positions within a few millimetres of the scalar ones; `lane_margin_km` where
//   the lanes stand for a stretch, 10 m (`point_lane_margin_km`, as the pass search's) at an
//   instant of their own.
// - the Sun: its place of date computed once for instants up to `sun_reach_s` away and turned
//   with the Earth's mean rotation rate from an angle anchored at most `anchor_reach_s` away
//   (gmst_deg's leading term; the rest of gmst_deg, the short series and all rounding stay
//   under 1e-8 rad). The Sun moves along the ecliptic at under 1.02 deg (0.0178 rad) a day:
//   its direction is off by at most 0.02 rad a day times the distance in time to the instant
//   it was computed for, plus 1e-8 rad. That moves the sine of its altitude by no more, and
//   umbra_depth_km by at most twice the distance from the Earth's centre times the angle. The
//   scalar path takes its Sun at 1 AU too.
// - the altitude: up - sin(min) range is at least zero exactly where the altitude is at least
//   the minimum, and a move of the position changes it by at most (1 + |sin min|) times its
//   length; asin's rounding is far below the margin.
// - the shadow: umbra_depth_km changes by at most 1.005 times a move of the position (its
//   terms are the distances behind the Earth, to the apex and to the cone's side, the cone's
//   radius changing with the first at the tangent of its half angle, under 0.005). A positive
//   depth (which keeps a part in a thousand of the cone's radius in hand) is inside in_umbra's
//   cone, a negative one outside it; `shadow_margin_km` more where the lanes stand for a
//   stretch, 50 m at an instant (the cone tests' rounding is under a metre).
// - the Sun's altitude: the hour angle formula of equatorial_to_horizontal is the Earth-fixed
//   Sun's direction dotted with the observer's up, the same geodetic latitude; its rounding
//   is far below 1e-9.
constexpr double lane_margin_km = 1.0;
constexpr double shadow_margin_km = 5.0;
constexpr double point_lane_margin_km = 0.01;
constexpr double point_shadow_margin_km = 0.05;
constexpr double sun_margin = 1e-9;
constexpr double depth_per_km = 1.005;
constexpr double sun_reach_s = 640.0;
constexpr double anchor_reach_s = 300.0;
constexpr double sun_motion_rad_per_day = 0.02;
constexpr double earth_angle_error_rad = 1e-8;
constexpr double earth_rate_rad_per_day = 360.98564736629 * deg_to_rad;  // gmst_deg's rate

// The Sun in the Earth-fixed frame for screening at nearby instants, and how far its
// direction can be from sun_position_earth_fixed_km's at the last instant asked for.
class ScreenSun {
 public:
  ScreenSun(const Equatorial& sun, double sun_jd) { take(sun, sun_jd); }
  Vec3 at(double jd) {
    constexpr double sun_reach_days = sun_reach_s / seconds_per_day;
    if (!(std::fabs(jd - sun_jd_) <= sun_reach_days))
      take(body_equatorial(Body::sun, jd + sun_reach_days), jd + sun_reach_days);
    if (!(std::fabs(jd - anchor_jd_) <= anchor_reach_s / seconds_per_day)) {
      anchor_jd_ = jd;
      const double theta = gmst_deg(jd) * deg_to_rad;
      anchor_cos_ = std::cos(theta);
      anchor_sin_ = std::sin(theta);
    }
    // Under 0.022 rad: the series are exact to well under 1e-12.
    const double x = (jd - anchor_jd_) * earth_rate_rad_per_day;
    const double x2 = x * x;
    const double c = 1.0 - x2 * (0.5 - x2 / 24.0);
    const double s = x * (1.0 - x2 * (1.0 / 6.0 - x2 / 120.0));
    cos_t_ = anchor_cos_ * c - anchor_sin_ * s;
    sin_t_ = anchor_sin_ * c + anchor_cos_ * s;
    error_rad_ = error_rad_at(jd);
    return to_earth_fixed(teme_);
  }
  // A TEME vector turned as the last call turned the Sun: within 1e-8 rad of the turn
  // satellite_earth_fixed gives it at that instant.
  Vec3 to_earth_fixed(const Vec3& v) const {
    return Vec3{cos_t_ * v.x + sin_t_ * v.y, -sin_t_ * v.x + cos_t_ * v.y, v.z};
  }
  double error_rad() const { return error_rad_; }
  // The Sun in the TEME frame as the last call took it, and how far its direction can be from
  // the one at `jd`.
  const Vec3& teme() const { return teme_; }
  double error_rad_at(double jd) const {
    return sun_motion_rad_per_day * std::fabs(jd - sun_jd_) + earth_angle_error_rad;
  }

 private:
  void take(const Equatorial& sun, double sun_jd) {
    teme_ = sun_position_teme_km(sun);
    sun_jd_ = sun_jd;
  }
  Vec3 teme_;
  double sun_jd_ = 0.0;
  double anchor_jd_ = std::numeric_limits<double>::quiet_NaN();
  double anchor_cos_ = 1.0, anchor_sin_ = 0.0;
  double cos_t_ = 1.0, sin_t_ = 0.0;
  double error_rad_ = 0.0;
};

// What the lanes tell of one instant before any margin: the height above the cone of the
// minimum altitude (km), umbra_depth_km, and the sine of the Sun's altitude less that of the
// limit. A test whose threshold lies outside (-90, 90) degrees gives NaN: never decided.
struct Seen {
  double above_km, depth_km, sun_above;
};

class ScreenTests {
 public:
  ScreenTests(const ObserverFrame& frame, const SightingRules& rules) : frame_(frame) {
    const auto usable = [](double deg) { return deg > -90.0 && deg < 90.0; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    sin_min_alt_ = usable(rules.min_alt_deg) ? std::sin(rules.min_alt_deg * deg_to_rad) : nan;
    sin_sun_limit_ = usable(rules.sun_alt_deg) ? std::sin(rules.sun_alt_deg * deg_to_rad) : nan;
  }
  Seen seen(const Vec3& r, const Vec3& sun) const {
    const Topocentric t = topocentric(frame_, r.x, r.y, r.z);
    const double range =
        std::sqrt(t.east_km * t.east_km + t.north_km * t.north_km + t.up_km * t.up_km);
    const double sin_sun_alt =
        (sun.x * frame_.up_x + sun.y * frame_.up_y + sun.z * frame_.sin_lat) / astronomical_unit_km;
    return Seen{t.up_km - sin_min_alt_ * range, umbra_depth_km(r, sun),
                sin_sun_alt - sin_sun_limit_};
  }
  // How much a move of the position changes above_km, per km.
  double above_per_km() const { return 1.0 + std::fabs(sin_min_alt_); }
  double sin_min_alt() const { return sin_min_alt_; }
  double sin_sun_limit() const { return sin_sun_limit_; }

 private:
  const ObserverFrame& frame_;
  double sin_min_alt_;
  double sin_sun_limit_;
};

double radius_km(const Vec3& r) { return std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z); }

// ---- Before refining: can the stretch that holds a pass have a visible instant at all ----
//
// The stretch is cut into intervals of `screen_step_s` whose ends are sampled on the lanes
// (turned into the Earth-fixed frame with the Sun, within a metre of satellite_earth_fixed);
// an interval the tests cannot clear is cut into `screen_cuts` parts, each tried again, and
// one of those the tests cannot clear either ends the screening. Within an interval the satellite
// stays within `gap_km` of the chord joining its ends: a path whose acceleration is at most a
// departs from the chord between two of its points dt apart by at most a dt^2 / 8. Anything the
// model keeps above the ground (it fails below one earth radius) accelerates at under 9.8 m/s^2 and
// half as much again for the model's departures from a Kepler orbit; seen from the turning Earth,
// within 50,000 km of its centre, the Coriolis and centrifugal terms add under 2.8 m/s^2: 0.02
// km/s^2 in either frame. The pass search's 25 km for the model's small jumps and the lanes' 1 km
// come on top. An interval is surely invisible when one of these holds throughout it, and when
// every interval is, no instant of the stretch is visible, so none of the pass's track points is
// and its sighting would be dropped: the pass is left out before it is refined. Anything else (a
// failed lane included) goes on.
// - too low: up - sin(min) range is below zero even at its largest on the chord: up is
//   largest at an end; the range is convex, least at the chord's nearest point to the
//   observer and largest at an end (with a negative minimum altitude the whole is convex,
//   largest at an end).
// - in the umbra: umbra_depth_km is concave in the position (the least of the distances
//   behind the Earth and to the apex, linear, and a part of the cone's radius, linear, less
//   the distance from the axis, convex), so on the chord it is least at an end. Tested in the
//   TEME frame, where the Sun's direction moves only along the ecliptic: the same geometry as
//   in_umbra's Earth-fixed one, both turned alike.
// - too bright: the sine of the Sun's altitude, A + B cos(w t + c) with w under 7.4e-5 rad/s,
//   departs from its chord by at most w^2 dt^2 / 8.
constexpr double screen_step_s = 120.0;
constexpr std::size_t screen_cuts = 4;      // an interval not cleared is tried again in quarters
constexpr double screen_cover_pad_s = 1.0;  // the stretch is covered a second past each end
constexpr std::size_t max_screen_samples = 20'000;  // longer stretches go on unscreened
constexpr double max_acceleration_km_s2 = 0.02;
constexpr double model_allowance_km = 25.0;
constexpr double max_screen_radius_km = 50'000.0;
constexpr double sun_alt_turn_rad_s = 7.4e-5;

// The distance from the origin to the segment from a to b.
double distance_to_segment(const Vec3& a, const Vec3& b) {
  const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
  const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
  const double along =
      dd > 0.0 ? std::clamp(-(a.x * d.x + a.y * d.y + a.z * d.z) / dd, 0.0, 1.0) : 0.0;
  const Vec3 p{a.x + along * d.x, a.y + along * d.y, a.z + along * d.z};
  return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// One end of an interval: where the lanes put the satellite, in both frames, and the sine of
// the Sun's altitude with its error.
struct ScreenSample {
  double jd;
  Vec3 earth_fixed, teme;
  double sin_sun_alt, sun_error_rad;
};

// The samples at `jds` from the batch propagator, turned into the Earth-fixed frame with the
// Sun (1e-8 rad moves a position by under a metre); false when a lane failed.
bool screen_samples(const SatelliteTrack& track, std::span<const double> jds, ScreenSun& sun,
                    std::vector<ScreenSample>& out) {
  thread_local std::vector<double> minutes;
  thread_local sgp4::BatchStates states;
  minutes.resize(jds.size());
  for (std::size_t k = 0; k < jds.size(); ++k)
    minutes[k] = (jds[k] - track.epoch_jd()) * minutes_per_day;
  sgp4::propagate_instants(track.propagator(), minutes, states);
  const ObserverFrame& frame = track.frame();
  out.clear();
  for (std::size_t k = 0; k < jds.size(); ++k) {
    if (!states.ok(k)) return false;
    const Vec3 s = sun.at(jds[k]);
    const Vec3 teme{states.x_km[k], states.y_km[k], states.z_km[k]};
    out.push_back(ScreenSample{
        jds[k], sun.to_earth_fixed(teme), teme,
        (s.x * frame.up_x + s.y * frame.up_y + s.z * frame.sin_lat) / astronomical_unit_km,
        sun.error_rad()});
  }
  return true;
}

// Whether no instant between two samples `dt_s` apart can be visible (the rounding of the
// instants is far below the lanes' margin).
bool surely_invisible_between(const ScreenTests& tests, const ObserverFrame& frame,
                              const ScreenSun& sun, const ScreenSample& a, const ScreenSample& b,
                              double dt_s) {
  const double sun_bend = sun_alt_turn_rad_s * sun_alt_turn_rad_s * dt_s * dt_s / 8.0;
  const double lowest_sin = std::min(a.sin_sun_alt, b.sin_sun_alt) - sun_bend -
                            std::max(a.sun_error_rad, b.sun_error_rad);
  if (lowest_sin - tests.sin_sun_limit() > sun_margin) return true;

  const double far = std::max(radius_km(a.earth_fixed), radius_km(b.earth_fixed));
  if (!(far < max_screen_radius_km)) return false;
  const double gap_km =
      max_acceleration_km_s2 * dt_s * dt_s / 8.0 + model_allowance_km + lane_margin_km;
  const double s = tests.sin_min_alt();
  const auto seen = [&](const Vec3& r) {
    const Topocentric t = topocentric(frame, r.x, r.y, r.z);
    return Vec3{t.east_km, t.north_km, t.up_km};
  };
  const Vec3 ta = seen(a.earth_fixed);
  const Vec3 tb = seen(b.earth_fixed);
  const double highest_above = s >= 0.0
                                   ? std::max(ta.z, tb.z) - s * distance_to_segment(ta, tb)
                                   : std::max(ta.z - s * radius_km(ta), tb.z - s * radius_km(tb));
  if (highest_above + tests.above_per_km() * gap_km < 0.0) return true;

  const double sun_off_rad = std::max(sun.error_rad_at(a.jd), sun.error_rad_at(b.jd));
  const double shallowest =
      std::min(umbra_depth_km(a.teme, sun.teme()), umbra_depth_km(b.teme, sun.teme())) -
      depth_per_km * gap_km - 2.0 * (far + gap_km) * sun_off_rad;
  return shallowest > shadow_margin_km;
}

// Intervals of `screen_step_s` first; one the tests cannot clear is cut into quarters.
bool surely_never_visible(const SatelliteTrack& track, const ScreenTests& tests, double from,
                          double to, const Equatorial& sun_at_middle) {
  thread_local std::vector<double> jds;
  thread_local std::vector<ScreenSample> coarse;
  thread_local std::vector<ScreenSample> fine;
  const double span_s = (to - from) * seconds_per_day + 2.0 * screen_cover_pad_s;
  if (!(span_s > 0.0)) return false;
  const double intervals = std::ceil(span_s / screen_step_s);
  if (!(intervals < static_cast<double>(max_screen_samples))) return false;
  const auto n = static_cast<std::size_t>(intervals);
  const double first = from - screen_cover_pad_s / seconds_per_day;
  const double step_days = screen_step_s / seconds_per_day;
  jds.resize(n + 1);
  for (std::size_t k = 0; k <= n; ++k) jds[k] = first + static_cast<double>(k) * step_days;
  ScreenSun sun(sun_at_middle, (from + to) * 0.5);
  if (!screen_samples(track, jds, sun, coarse)) return false;
  const ObserverFrame& frame = track.frame();
  for (std::size_t k = 0; k < n; ++k) {
    if (surely_invisible_between(tests, frame, sun, coarse[k], coarse[k + 1], screen_step_s))
      continue;
    std::array<double, screen_cuts + 1> cut{};
    const double part_days = (coarse[k + 1].jd - coarse[k].jd) / screen_cuts;
    for (std::size_t j = 0; j < screen_cuts; ++j)
      cut[j] = coarse[k].jd + static_cast<double>(j) * part_days;
    cut[screen_cuts] = coarse[k + 1].jd;
    if (!screen_samples(track, cut, sun, fine)) return false;
    for (std::size_t j = 0; j < screen_cuts; ++j) {
      if (!surely_invisible_between(tests, frame, sun, fine[j], fine[j + 1],
                                    screen_step_s / screen_cuts))
        return false;
    }
  }
  return true;
}

// ---- After refining: the visible stretch without the track ----
//
// Whether each track point is visible, on the lanes at the point's own instant where each of
// the three tests is clear by the margins above, and by SightingLook::at elsewhere: the same
// answer as SightingLook::at at every point. The ends are refined by the same halvings as
// visible_edge's, each instant decided the same way, so the span is look_at_pass's, bit for
// bit.

// Whether the instant at lane `i` (at `jd`) is visible: nothing when a test is too close to
// call (or the lane failed).
std::optional<bool> visible_on_lane(const ScreenTests& tests, ScreenSun& sun,
                                    const ScreenedPositions& lanes, std::size_t i, double jd) {
  if (!lanes.ok[i]) return std::nullopt;
  const Vec3 r{lanes.x_km[i], lanes.y_km[i], lanes.z_km[i]};
  const Vec3 s = sun.at(jd);
  const Seen seen = tests.seen(r, s);
  const double above_margin = tests.above_per_km() * point_lane_margin_km;
  const double depth_margin = depth_per_km * point_lane_margin_km +
                              2.0 * (radius_km(r) + point_lane_margin_km) * sun.error_rad() +
                              point_shadow_margin_km;
  const double sun_alt_margin = sun.error_rad() + sun_margin;
  if (seen.above_km < -above_margin || seen.depth_km > depth_margin ||
      seen.sun_above > sun_alt_margin)
    return false;
  if (seen.above_km > above_margin && seen.depth_km < -depth_margin &&
      seen.sun_above < -sun_alt_margin)
    return true;
  return std::nullopt;
}

bool visible_by_scalar(const SightingLook& look, double jd) {
  const auto v = look.at(jd);
  return v && v->visible;
}

// visible_edge's halvings, three at a time: the seven instants the next three can visit (each
// the middle of a bracket the one before can leave, computed as refine_change computes it) in
// one batch, then the halvings walked as refine_change walks them. The Sun is taken at the
// bracket's middle, so its error stays under 3e-6 rad.
constexpr int halvings_per_round = 3;

double visible_edge_on_lanes(const SightingLook& look, const SatelliteTrack& track,
                             const ScreenTests& tests, double visible_jd, double hidden_jd) {
  thread_local ScreenedPositions lanes;
  const double middle = (visible_jd + hidden_jd) * 0.5;
  ScreenSun sun(body_equatorial(Body::sun, middle), middle);
  search::Bracket b{hidden_jd, visible_jd};
  int steps = 0;
  const auto done = [&] {
    return std::fabs(b.holds_jd - b.fails_jd) * seconds_per_day < span_bisection_stop_s ||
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
      std::optional<bool> holds;
      if (mid == t[node]) holds = visible_on_lane(tests, sun, lanes, node, mid);
      if (!holds) holds = visible_by_scalar(look, mid);
      (*holds ? b.holds_jd : b.fails_jd) = mid;
      ++steps;
      // The bracket left is the later half when `mid` is now its earlier end.
      const bool later_half_left = mid == std::min(b.fails_jd, b.holds_jd);
      node = later_half_left ? node + half_width : node - half_width;
      half_width /= 2;
    }
  }
  return b.holds_jd;
}

Span visible_span_on_lanes(const SightingLook& look, const SatelliteTrack& track,
                           const ScreenTests& tests, const TimedPass& pass) {
  thread_local std::vector<double> jds;
  thread_local std::vector<std::uint8_t> visible;
  thread_local ScreenedPositions lanes;
  const double rise = pass.rise_jd;
  const double set = pass.set_jd;
  jds.clear();
  for_each_track_instant(rise, set, (set - rise) * seconds_per_day,
                         [&](double jd, double) { jds.push_back(jd); });
  screen_earth_fixed(track, jds, lanes);
  const double middle = (rise + set) * 0.5;
  ScreenSun sun(body_equatorial(Body::sun, middle), middle);
  visible.resize(jds.size());
  for (std::size_t i = 0; i < jds.size(); ++i) {
    const auto decided = visible_on_lane(tests, sun, lanes, i, jds[i]);
    visible[i] = (decided ? *decided : visible_by_scalar(look, jds[i])) ? 1 : 0;
  }
  return longest_visible_run(
      jds, [&](std::size_t i) { return visible[i] != 0; },
      [&](double visible_jd, double hidden_jd) {
        return visible_edge_on_lanes(look, track, tests, visible_jd, hidden_jd);
      });
}

}  // namespace

std::optional<SightingView> SightingLook::at(double jd) const {
  const auto p = track_.earth_fixed(jd);
  if (!p) return std::nullopt;
  const ObserverFrame& frame = track_.frame();
  const Topocentric t = topocentric(frame, p->x_km, p->y_km, p->z_km);

  SightingView v;
  v.where = alt_az_of(t);
  v.range_km = std::sqrt(t.east_km * t.east_km + t.north_km * t.north_km + t.up_km * t.up_km);
  const Vec3 satellite{p->x_km, p->y_km, p->z_km};
  // One Sun for the shadow, the phase and the sky's darkness.
  const Equatorial sun_radec = body_equatorial(Body::sun, jd);
  const Vec3 sun = sun_position_earth_fixed_km(sun_radec, jd);
  v.sunlit = !in_umbra(satellite, sun);
  // The rest only matters for an instant that could be seen; most are not, and skipping
  // the Sun's altitude and the phase there saves a third of the work along a track.
  if (!(v.where.altitude_deg >= rules_.min_alt_deg && v.sunlit)) return v;
  v.sun_alt_deg =
      equatorial_to_horizontal(sun_radec.ra_deg, sun_radec.dec_deg, observer_, jd).altitude_deg;
  v.visible = v.sun_alt_deg <= rules_.sun_alt_deg;
  if (v.visible && rules_.standard_magnitude) {
    const double beta = phase_angle_deg(satellite, sun, Vec3{frame.x_km, frame.y_km, frame.z_km});
    v.magnitude = apparent_magnitude(*rules_.standard_magnitude, v.range_km, beta);
  }
  return v;
}

double SightingLook::sun_alt_deg(double jd) const {
  return sun_alt_deg(body_equatorial(Body::sun, jd), jd);
}

double SightingLook::sun_alt_deg(const Equatorial& sun, double jd) const {
  return equatorial_to_horizontal(sun.ra_deg, sun.dec_deg, observer_, jd).altitude_deg;
}

std::vector<Sighting> predict_sightings(const ElementSet& elements, const Observer& observer,
                                        double start_jd, double days, const SightingRules& rules,
                                        IndexRunner& runner) {
  std::vector<Sighting> sightings;
  auto passes = predict_timed_passes(elements, observer, start_jd, days, rules.min_alt_deg, runner);
  if (passes.empty()) return sightings;
  const auto made = SatelliteTrack::create(elements, observer);
  if (!made) return sightings;
  const SightingLook look(*made, observer, rules);

  sightings.resize(passes.size());
  auto one = [&](std::size_t k) { sightings[k] = look_at_pass(look, std::move(passes[k])); };
  runner.run(passes.size(), IndexTask(one));
  return sightings;
}

std::vector<Sighting> predict_sightings(const ElementSet& elements, const Observer& observer,
                                        double start_jd, double days, const SightingRules& rules) {
  InlineRunner inline_runner;
  return predict_sightings(elements, observer, start_jd, days, rules, inline_runner);
}

std::vector<Sighting> predict_visible_sightings(const ElementSet& elements,
                                                const Observer& observer, double start_jd,
                                                double days, const SightingRules& rules,
                                                SightingDetail detail) {
  std::vector<Sighting> sightings;
  const auto made = SatelliteTrack::create(elements, observer);
  if (!made) return sightings;
  const SightingLook look(*made, observer, rules);
  const ScreenTests tests(made->frame(), rules);
  // A visible instant needs a dark sky and a sunlit satellite high enough: a pass that can
  // have none anywhere is not worth refining, let alone looking at.
  const auto worth = [&](double from, double to) {
    const Equatorial sun = body_equatorial(Body::sun, (from + to) * 0.5);
    return could_be_dark(look, sun, from, to, rules.sun_alt_deg) &&
           !surely_never_visible(*made, tests, from, to, sun);
  };
  InlineRunner inline_runner;
  auto passes = predict_timed_passes(elements, observer, start_jd, days, rules.min_alt_deg,
                                     inline_runner, worth);
  for (TimedPass& p : passes) {
    const Span span = visible_span_on_lanes(look, *made, tests, p);
    if (!span.visible) continue;
    if (detail == SightingDetail::full) {
      sightings.push_back(look_at_pass(look, std::move(p)));
    } else {
      Sighting s;
      s.pass = std::move(p);
      s.visible = true;
      s.visible_start_jd = span.start_jd;
      s.visible_end_jd = span.end_jd;
      sightings.push_back(std::move(s));
    }
  }
  return sightings;
}

void complete_sighting(const ElementSet& elements, const Observer& observer,
                       const SightingRules& rules, Sighting& s) {
  const auto made = SatelliteTrack::create(elements, observer);
  if (!made) return;
  const SightingLook look(*made, observer, rules);
  s = look_at_pass(look, std::move(s.pass));
}

std::vector<std::vector<Sighting>> predict_visible_sightings_each(
    std::span<const TleEntry> entries, std::span<const std::optional<double>> standard_magnitudes,
    const Observer& observer, double start_jd, double days, double min_alt_deg, double sun_alt_deg,
    IndexRunner& runner, SightingDetail detail) {
  std::vector<std::vector<Sighting>> found(entries.size());
  auto one = [&](std::size_t i) {
    const SightingRules rules{
        min_alt_deg, sun_alt_deg,
        i < standard_magnitudes.size() ? standard_magnitudes[i] : std::nullopt};
    found[i] =
        predict_visible_sightings(entries[i].elements, observer, start_jd, days, rules, detail);
  };
  runner.run(entries.size(), IndexTask(one));
  return found;
}

}  // namespace orvane::core
