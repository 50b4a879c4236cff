#include "orvane/core/sat/transits.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "orvane/core/ephemeris.hpp"
#include "orvane/core/geodesy.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// ---- Vectors ----

Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(double k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The angle between two directions, well-conditioned also when it is tiny.
double angle_rad(const Vec3& a, const Vec3& b) {
  return std::atan2(length(cross(a, b)), dot(a, b));
}

// ---- The search's tolerances and bounds ----

constexpr double closest_resolution_s = 1e-3;  // the closest approach, well inside 0.01 s
constexpr double contact_tolerance_s = 1e-4;   // the disc's edges, for the duration
constexpr int max_halvings = 64;
constexpr double centre_line_resolution_s = 1e-3;
// The coarse look uses the sky map's series: the Moon within 0.06 degree, and its parallax
// from a mean distance, wrong by up to 0.07 degree; the margin covers both with room.
constexpr double coarse_margin_rad = 0.35 * deg_to_rad;
// Neither disc is wider than this from anywhere on the Earth.
constexpr double largest_disc_radius_rad = 0.3 * deg_to_rad;
constexpr double mean_moon_distance_km = 385000.0;
// A satellite's speed against the ground is below 14 km/s (escape speed near the surface,
// a fifth more, and the Earth's turning); the body's direction turns with the Earth.
constexpr double max_speed_km_s = 14.0;
constexpr double earth_rotation_rad_s = 7.3e-5;
constexpr double min_step_s = 1.0;
constexpr double max_step_s = 60.0;
// The centre line lies no nearer the observer than the miss distance across the line of
// sight (separation times range); the factor leaves room for the curvature of the ground and
// the change of range.
constexpr double miss_distance_factor = 1.5;
// The fine search around a coarse minimum: its sample spacing, and how far past the coarse
// bracket it looks.
constexpr double fine_step_s = 0.5;
constexpr double fine_pad_s = 10.0;
// The accurate body positions are interpolated over this much on either side of the bracket,
// for the contacts and the centre line.
constexpr double path_pad_s = 600.0;

double days_of(double s) { return s / seconds_per_day; }

// ---- Searches along time, on the core's search steps ----

// What a maximum search keeps of one instant: the value (the negative of what is minimised)
// and a bound on how fast it can change there, per second.
struct Sampled {
  double value = 0.0;
  double rate_per_s = 0.0;
};

// The lowest point of a function on [lo, hi] (UTC Julian dates), to `resolution_s`: the highest
// of its negative on a grid of `coarse_s` steps, then on a grid of `resolution_s` steps within
// one coarse step of that, where each point's rate bound lets the search skip the stretches
// that cannot win. `look(jd)` gives an optional Sampled. The function is taken to have one
// minimum within a coarse step of the lowest coarse point, as near a closest approach it has.
template <class Look>
std::optional<double> lowest(Look&& look, double lo, double hi, double coarse_s,
                             double resolution_s) {
  constexpr double none = -std::numeric_limits<double>::infinity();
  search::GridMaximum<Sampled> grid;
  const auto unbounded = [](const Sampled&, double) {
    return std::numeric_limits<double>::infinity();
  };
  const auto found = grid.scan(lo, hi, coarse_s, none, look, unbounded);
  if (!found) return std::nullopt;
  const double around = found->jd;
  const auto bounded = [](const Sampled& s, double dt_s) { return s.value + s.rate_per_s * dt_s; };
  const auto second =
      grid.scan(std::max(lo, around - days_of(coarse_s)), std::min(hi, around + days_of(coarse_s)),
                resolution_s, none, look, bounded);
  return second ? second->jd : around;
}

// ---- The same searches from a screen ----
//
// The satellite is looked at on the batch propagator's lanes (the path's screen) and the
// body through the Earth's rotation carried along the run (screen_earth_rotation); the scalar
// path decides anything within the screen's error of a decision and computes every value that
// is kept. What the screen may be off by: the satellite's position (the lanes are within a
// millimetre of the scalar propagator, some 0.07 mm over the visual group's month; the screen's
// test holds each coordinate to a centimetre, so the position to this), and the directions it
// turns (the rotation's error, with room). Every error bound below is doubled besides.
constexpr double screen_position_km = 2e-5;
constexpr double screen_turn_rad = 2.0 * screen_rotation_error_rad;

// What the screen tells of one grid point: nothing (`known` false: the scalar path must look),
// that the scalar path has no value there either (`has` false), or the value within `error`
// and the rate bound the scalar sample's would give (or a larger one).
struct Screened {
  bool known = false;
  bool has = false;
  double value = 0.0;
  double error = 0.0;
  double rate_per_s = std::numeric_limits<double>::infinity();
};

// The highest point of the grid from, from + step, ... (by repeated addition, as GridMaximum
// walks it) up to `to`, the earliest on ties, as the scalar scan finds it. `screen(jds, out)`
// screens a run of points in time order; `exact(jd)` is the scalar value (optional). With
// `bounded`, the rate bounds let stretches go unscreened, as GridMaximum's ceiling does: every
// sixteenth point first, then the middles of the stretches that may hold the winner, a run of
// them at a time.
//
// Why the answer is the scalar one: each screened point's scalar value S lies within `error`
// of the screen's L, so the best scalar value is at least T, the highest L - error. A point with
// L + error < T is below the best: it can neither win nor tie. A point never screened lies in
// a stretch whose ends' bounds, L + error + rate * dt, are below T (T only grows), so by the
// rate bound (the premise of GridMaximum's ceiling, with which the scalar scan equals the
// whole grid's maximum) it is below the best too. Every other point is evaluated on the scalar
// path, in time order, keeping the first highest: the whole grid's maximum.
struct ScreenedScan {
  std::vector<double> points;
  std::vector<Screened> seen;
  std::vector<std::uint8_t> looked;
  std::vector<std::size_t> run;
  std::vector<double> run_jds;
  std::vector<Screened> run_seen;
  std::vector<std::pair<std::size_t, std::size_t>> stretches, next;
};

template <class Screen, class Exact>
std::optional<double> screened_maximum(double from, double to, double step_s, bool bounded,
                                       Screen&& screen, Exact&& exact) {
  constexpr std::size_t coarse = 16;
  constexpr double infinity = std::numeric_limits<double>::infinity();
  thread_local ScreenedScan b;
  const double step_days = days_of(step_s);
  b.points.clear();
  for (double k = from; k <= to; k += step_days) b.points.push_back(k);
  const std::size_t n = b.points.size();
  if (n == 0) return std::nullopt;
  b.seen.assign(n, Screened{});
  b.looked.assign(n, 0);
  double floor = -infinity;  // T above
  const auto look_at_run = [&] {
    b.run_jds.clear();
    for (const std::size_t i : b.run) b.run_jds.push_back(b.points[i]);
    b.run_seen.assign(b.run.size(), Screened{});
    screen(std::span<const double>(b.run_jds), b.run_seen.data());
    for (std::size_t j = 0; j < b.run.size(); ++j) {
      const Screened& s = b.run_seen[j];
      b.seen[b.run[j]] = s;
      b.looked[b.run[j]] = 1;
      if (s.known && s.has) floor = std::max(floor, s.value - s.error);
    }
  };
  b.run.clear();
  if (!bounded) {
    for (std::size_t i = 0; i < n; ++i) b.run.push_back(i);
    look_at_run();
  } else {
    for (std::size_t i = 0; i < n; i += coarse) b.run.push_back(i);
    if (b.run.back() != n - 1) b.run.push_back(n - 1);
    look_at_run();
    const auto bound = [&](std::size_t i, double dt_days) {
      const Screened& s = b.seen[i];
      if (!s.known || !s.has) return infinity;
      return s.value + s.error + s.rate_per_s * (dt_days * seconds_per_day);
    };
    b.stretches.clear();
    for (std::size_t a = 0; a + 1 < n; a += coarse)
      b.stretches.push_back({a, std::min(a + coarse, n - 1)});
    while (!b.stretches.empty()) {
      b.run.clear();
      b.next.clear();
      for (const auto& [lo, hi] : b.stretches) {
        if (hi - lo < 2) continue;
        const std::size_t mid = lo + (hi - lo) / 2;
        if (bound(lo, b.points[mid] - b.points[lo]) < floor &&
            bound(hi, b.points[hi] - b.points[mid]) < floor)
          continue;
        b.run.push_back(mid);
        b.next.push_back({lo, mid});
        b.next.push_back({mid, hi});
      }
      if (b.run.empty()) break;
      look_at_run();
      b.stretches.swap(b.next);
    }
  }
  std::optional<double> found;
  double highest = -infinity;
  for (std::size_t i = 0; i < n; ++i) {
    if (!b.looked[i]) continue;
    const Screened& s = b.seen[i];
    if (s.known && (!s.has || s.value + s.error < floor)) continue;
    const std::optional<double> v = exact(b.points[i]);
    if (v && *v > highest) {
      highest = *v;
      found = b.points[i];
    }
  }
  return found;
}

// `lowest` from a screen (see screened_maximum): the same two scans, so the same answer.
template <class Screen, class Exact>
std::optional<double> lowest_screened(Screen&& screen, Exact&& exact, double lo, double hi,
                                      double coarse_s, double resolution_s) {
  const auto first = screened_maximum(lo, hi, coarse_s, false, screen, exact);
  if (!first) return std::nullopt;
  const double around = *first;
  const auto second =
      screened_maximum(std::max(lo, around - days_of(coarse_s)),
                       std::min(hi, around + days_of(coarse_s)), resolution_s, true, screen, exact);
  return second ? second : around;
}

// ---- The body's position ----

// The sky map's series, for a quick look: the Sun at one astronomical unit, the Moon at its
// mean distance, both turned into the Earth-fixed frame.
Vec3 coarse_earth_fixed_km(Body body, double jd) {
  if (body == Body::sun) return sun_position_earth_fixed_km(jd);
  const Equatorial e = body_equatorial(Body::moon, jd);
  const double ra = e.ra_deg * deg_to_rad;
  const double dec = e.dec_deg * deg_to_rad;
  const Vec3 teme{mean_moon_distance_km * std::cos(dec) * std::cos(ra),
                  mean_moon_distance_km * std::cos(dec) * std::sin(ra),
                  mean_moon_distance_km * std::sin(dec)};
  return teme_to_earth_fixed(teme, jd);
}

// The accurate body over a stretch of some twenty minutes: the Moon's geocentric position
// computed at the ends and the middle and interpolated on a parabola, the Sun's taken at the
// middle and moved on a straight line (both well under a milliarcsecond over such a stretch),
// the TEME rotation and TT taken once for the middle (they move by microarcseconds in it).
// What costs is ERFA's series; this makes a fine search cost a few evaluations of them.
class BodyPath {
 public:
  static std::optional<BodyPath> over(Body body, double begin_jd, double end_jd) {
    const double mid = (begin_jd + end_jd) * 0.5;
    const auto offset_s = tt_minus_utc_s(mid);
    if (!offset_s) return std::nullopt;
    BodyPath p;
    p.body_ = body;
    p.t0_ = begin_jd;
    p.half_ = (end_jd - begin_jd) * 0.5;
    const double tt = days_of(*offset_s);
    p.teme_ = gcrs_to_teme(mid + tt);
    if (body == Body::moon) {
      p.nodes_[0] = apparent_moon_gcrs_km(begin_jd + tt);
      p.nodes_[1] = apparent_moon_gcrs_km(mid + tt);
      p.nodes_[2] = apparent_moon_gcrs_km(end_jd + tt);
    } else {
      const PositionRate sun = apparent_sun_gcrs(mid + tt);
      p.nodes_[0] = sun.position_km + (-p.half_) * sun.rate_km_per_day;
      p.nodes_[1] = sun.position_km;
      p.nodes_[2] = sun.position_km + p.half_ * sun.rate_km_per_day;
    }
    return p;
  }

  Vec3 earth_fixed_km(double jd) const {
    // Lagrange on the nodes at u = -1, 0, 1.
    const double u = (jd - t0_) / half_ - 1.0;
    const double w0 = 0.5 * u * (u - 1.0);
    const double w1 = 1.0 - u * u;
    const double w2 = 0.5 * u * (u + 1.0);
    const Vec3 gcrs = w0 * nodes_[0] + w1 * nodes_[1] + w2 * nodes_[2];
    return teme_to_earth_fixed(teme_(gcrs), jd);
  }

  // The same at a run of instants, turned by the rotation screened along it (cos_t, sin_t from
  // screen_earth_rotation): off by no more than the rotation's error times the distance.
  void screen_earth_fixed_km(std::span<const double> jds, const std::vector<double>& cos_t,
                             const std::vector<double>& sin_t, std::vector<Vec3>& out) const {
    out.resize(jds.size());
    for (std::size_t i = 0; i < jds.size(); ++i) {
      const double u = (jds[i] - t0_) / half_ - 1.0;
      const double w0 = 0.5 * u * (u - 1.0);
      const double w1 = 1.0 - u * u;
      const double w2 = 0.5 * u * (u + 1.0);
      const Vec3 p = teme_(w0 * nodes_[0] + w1 * nodes_[1] + w2 * nodes_[2]);
      out[i] = Vec3{cos_t[i] * p.x + sin_t[i] * p.y, -sin_t[i] * p.x + cos_t[i] * p.y, p.z};
    }
  }

 private:
  Body body_ = Body::moon;
  double t0_ = 0.0, half_ = 0.0;
  Rotation teme_{};
  Vec3 nodes_[3];
};

// ---- What the observer sees at one instant ----

// Whether the path has a screen (SatellitePath::screen_earth_fixed_km).
bool screens(const SatellitePath& path) {
  thread_local ScreenedPositions probe;
  return path.screen_earth_fixed_km({}, probe);
}

struct Observation {
  Vec3 satellite;  // Earth-fixed, km
  Vec3 body;
  double separation_rad;
  double radius_rad;  // the body's disc
  double range_km;
};

class Scene {
 public:
  Scene(const SatellitePath& path, const Observer& observer, Body body, const BodyPath& bodies)
      : path_(path), frame_(observer_frame(observer)), body_(body), bodies_(bodies) {
    observer_ = Vec3{frame_.x_km, frame_.y_km, frame_.z_km};
    height_km_ = observer.elevation_m / 1000.0;
    screens_ = orvane::core::screens(path_);
  }

  // Whether the path has a screen (see screen()).
  bool screens() const { return screens_; }

  std::optional<Observation> at(double jd) const {
    const auto s = path_.earth_fixed_km(jd);
    if (!s) return std::nullopt;
    return at(*s, jd);
  }

  // The same with the satellite's position given (from a screen).
  Observation at(const Vec3& satellite, double jd) const {
    const Vec3 b = bodies_.earth_fixed_km(jd);
    const Vec3 to_sat = satellite - observer_;
    const Vec3 to_body = b - observer_;
    return Observation{satellite, b, angle_rad(to_sat, to_body),
                       std::asin(body_radius_km(body_) / length(to_body)), length(to_sat)};
  }

  // Separation in radians, and a large value where the satellite has no position, so that a
  // search steers clear of it.
  double separation(double jd) const {
    const auto o = at(jd);
    return o ? o->separation_rad : 10.0;
  }

  // Where the line from the body's centre through the satellite meets the ground at the
  // observer's elevation (the WGS-84 ellipsoid grown by it), nearest the satellite.
  std::optional<Vec3> shadow_point(double jd) const {
    const auto o = at(jd);
    if (!o) return std::nullopt;
    return shadow_of(o->satellite, o->body);
  }

  // The same for given positions of the satellite and the body.
  std::optional<Vec3> shadow_of(const Vec3& s, const Vec3& body) const {
    const Vec3 d = s - body;
    const Vec3 u = (1.0 / length(d)) * d;
    const double a2 =
        (wgs84_equatorial_radius_km + height_km_) * (wgs84_equatorial_radius_km + height_km_);
    const double b2 = (wgs84_polar_radius_km + height_km_) * (wgs84_polar_radius_km + height_km_);
    const double qa = (u.x * u.x + u.y * u.y) / a2 + u.z * u.z / b2;
    const double qb = 2.0 * ((s.x * u.x + s.y * u.y) / a2 + s.z * u.z / b2);
    const double qc = (s.x * s.x + s.y * s.y) / a2 + s.z * s.z / b2 - 1.0;
    const double disc = qb * qb - 4.0 * qa * qc;
    if (!(disc >= 0.0)) return std::nullopt;
    const double lambda = (-qb - std::sqrt(disc)) / (2.0 * qa);
    if (!(lambda > 0.0)) return std::nullopt;
    return s + lambda * u;
  }

  // The ground at the observer's elevation: the squares of its semi-axes.
  double ground_a2() const {
    return (wgs84_equatorial_radius_km + height_km_) * (wgs84_equatorial_radius_km + height_km_);
  }
  double ground_b2() const {
    return (wgs84_polar_radius_km + height_km_) * (wgs84_polar_radius_km + height_km_);
  }

  // The satellite and the body at a run of instants from the screen (see the searches from a
  // screen), into `lanes` and `bodies`; false when the path has no screen.
  bool screen(std::span<const double> jds, ScreenedPositions& lanes, std::vector<double>& cos_t,
              std::vector<double>& sin_t, std::vector<Vec3>& bodies) const {
    if (!path_.screen_earth_fixed_km(jds, lanes)) return false;
    screen_earth_rotation(jds, cos_t, sin_t);
    bodies_.screen_earth_fixed_km(jds, cos_t, sin_t, bodies);
    return true;
  }

  const ObserverFrame& frame() const { return frame_; }
  const Vec3& observer() const { return observer_; }

 private:
  const SatellitePath& path_;
  ObserverFrame frame_;
  Vec3 observer_;
  double height_km_ = 0.0;
  Body body_;
  const BodyPath& bodies_;
  bool screens_ = false;
};

// ---- Screens of the two functions the searches minimise ----

struct SceneScreen {
  ScreenedPositions lanes;
  std::vector<double> cos_t, sin_t;
  std::vector<Vec3> bodies;
};

// The separation's screen, for the closest approach: its value (the negative of the separation)
// and GridMaximum's rate bound at each point. The satellite's direction is off by at most the
// position's error over the range, the body's by the turn's error (its position off by that
// fraction of its distance, from an observer nearer the Earth's centre than a fiftieth of it),
// and the bound's range is taken short by the position's error, which only raises it.
void screen_separation(const Scene& scene, std::span<const double> jds, Screened* out) {
  thread_local SceneScreen b;
  if (!scene.screen(jds, b.lanes, b.cos_t, b.sin_t, b.bodies)) {
    std::fill(out, out + jds.size(), Screened{});
    return;
  }
  const Vec3& o = scene.observer();
  for (std::size_t i = 0; i < jds.size(); ++i) {
    if (!b.lanes.ok[i]) {
      out[i] = Screened{true, false};
      continue;
    }
    const Vec3 to_sat = Vec3{b.lanes.x_km[i], b.lanes.y_km[i], b.lanes.z_km[i]} - o;
    const Vec3 to_body = b.bodies[i] - o;
    const double range = length(to_sat) - screen_position_km;
    if (!(range > 1.0)) {
      out[i] = Screened{};
      continue;
    }
    const double error = 2.0 * (screen_position_km / range + 1.05 * screen_turn_rad + 1e-12);
    out[i] = Screened{true, true, -angle_rad(to_sat, to_body), error,
                      max_speed_km_s / (0.9 * range) + earth_rotation_rad_s};
  }
}

// The least cosine of the angle between the line from the body and the ground's normal where
// the screen decides on the shadow point: steeper than that, the point moves with the line by
// no more than 1 + 1/cos times as much (the second-order terms are below a millionth of a
// kilometre for the lines' errors here), and the line cannot miss the ground where the scalar
// one meets it, nor meet it where the scalar one misses: the chord it cuts is tens of
// kilometres long.
constexpr double shadow_least_cos = 0.01;

// The distance from the observer to the shadow point's screen, for the centre line: the
// negative of the distance, within twice the point's move for the line's error (the satellite's
// position error, and the direction's turn carried down the line's length to the ground), and
// `rate_per_s`. Unknown where the line grazes the ground or misses it.
void screen_shadow_distance(const Scene& scene, double rate_per_s, std::span<const double> jds,
                            Screened* out) {
  thread_local SceneScreen b;
  if (!scene.screen(jds, b.lanes, b.cos_t, b.sin_t, b.bodies)) {
    std::fill(out, out + jds.size(), Screened{});
    return;
  }
  const Vec3& home = scene.observer();
  const double a2 = scene.ground_a2();
  const double b2 = scene.ground_b2();
  for (std::size_t i = 0; i < jds.size(); ++i) {
    if (!b.lanes.ok[i]) {
      out[i] = Screened{true, false};
      continue;
    }
    out[i] = Screened{};
    const Vec3 sat{b.lanes.x_km[i], b.lanes.y_km[i], b.lanes.z_km[i]};
    const auto p = scene.shadow_of(sat, b.bodies[i]);
    if (!p) continue;
    const Vec3 d = sat - b.bodies[i];
    const double line_km = length(d);
    const Vec3 normal{p->x / a2, p->y / a2, p->z / b2};
    const double cos_incidence = std::fabs(dot(normal, d)) / (length(normal) * line_km);
    const double down_km = length(*p - sat);
    if (!(cos_incidence >= shadow_least_cos) || !(down_km > 1.0)) continue;
    const double line_error_km =
        screen_position_km +
        down_km * 2.0 * (screen_position_km + screen_turn_rad * length(b.bodies[i])) / line_km;
    const double error = 2.0 * (line_error_km + 1e-9) * (1.0 + 1.0 / cos_incidence);
    out[i] = Screened{true, true, -length(*p - home), error, rate_per_s};
  }
}

// ---- The coarse look over a window ----

struct Sample {
  double jd;
  double separation_rad;
  double range_km;
};

// ---- The coarse look from the screen ----

// The coarse body's TEME position (what coarse_earth_fixed_km turns into the Earth-fixed
// frame) at one instant, for screening nearby: it moves at most drift_per_s() of its distance
// per second, the Moon on the sky by 3.3e-6 rad/s at its fastest, the Sun by 1.2e-7 rad/s and
// along its distance by 3.5e-9 of it per second (the bounds are three times that and more).
struct CoarseAnchor {
  CoarseAnchor(Body b, double at) : body(b), jd(at) {
    if (body == Body::sun) {
      teme_km = sun_position_teme_km(jd);
      return;
    }
    const Equatorial e = body_equatorial(Body::moon, jd);
    const double ra = e.ra_deg * deg_to_rad;
    const double dec = e.dec_deg * deg_to_rad;
    teme_km = Vec3{mean_moon_distance_km * std::cos(dec) * std::cos(ra),
                   mean_moon_distance_km * std::cos(dec) * std::sin(ra),
                   mean_moon_distance_km * std::sin(dec)};
  }
  double drift_per_s() const { return body == Body::sun ? 4e-7 : 1e-5; }
  Body body;
  double jd;
  Vec3 teme_km;
};

// The coarse look's separation and range at one instant from the screen, and both lowered by
// all the screen may be off by: the body's drift from its anchor and the turn's error (over
// its distance from an observer nearer the Earth's centre than a fiftieth of it), the
// position's error over the range; doubled. `has` is false where the satellite has no position
// (exactly where the scalar path has none).
struct CoarseScreened {
  bool has = false;
  double separation_rad = 0.0, range_km = 0.0;
  double low_separation_rad = 0.0, low_range_km = 0.0;
};

void screen_coarse(const SatellitePath& path, const Vec3& o, const CoarseAnchor& anchor,
                   std::span<const double> jds, std::vector<CoarseScreened>& out) {
  thread_local SceneScreen b;
  out.assign(jds.size(), CoarseScreened{});
  // Runs whose steps stay within a minute (give or take the instants' rounding), as the
  // screens want them.
  for (std::size_t first = 0; first < jds.size();) {
    std::size_t last = first + 1;
    while (last < jds.size() && (jds[last] - jds[last - 1]) * seconds_per_day <= 60.001) ++last;
    const std::span<const double> run = jds.subspan(first, last - first);
    if (path.screen_earth_fixed_km(run, b.lanes)) {
      screen_earth_rotation(run, b.cos_t, b.sin_t);
      for (std::size_t i = 0; i < run.size(); ++i) {
        if (!b.lanes.ok[i]) continue;
        const Vec3& teme = anchor.teme_km;
        const double off_s = std::fabs(run[i] - anchor.jd) * seconds_per_day;
        const Vec3 body_at{b.cos_t[i] * teme.x + b.sin_t[i] * teme.y,
                           -b.sin_t[i] * teme.x + b.cos_t[i] * teme.y, teme.z};
        const Vec3 to_sat = Vec3{b.lanes.x_km[i], b.lanes.y_km[i], b.lanes.z_km[i]} - o;
        CoarseScreened& c = out[first + i];
        c.range_km = length(to_sat);
        c.separation_rad = angle_rad(to_sat, body_at - o);
        c.low_range_km = c.range_km - screen_position_km;
        if (!(c.low_range_km > 1.0)) continue;
        c.low_separation_rad =
            c.separation_rad - 2.0 * (1.05 * anchor.drift_per_s() * off_s + 1.05 * screen_turn_rad +
                                      screen_position_km / c.low_range_km + 1e-12);
        c.has = true;
      }
    }
    first = last;
  }
}

// The coarse look's step from given values, before its clamp: how long the satellite provably
// cannot come within the closest approach's threshold, either way in time (the premise of the
// coarse look), and no more than zero where the values pass that threshold. It grows with the
// separation and with the range.
double unclamped_coarse_step_s(double separation_rad, double range_km, double max_km) {
  const double room = separation_rad - (coarse_margin_rad + largest_disc_radius_rad);
  if (!(room > 0.0)) return 0.0;
  return (room * range_km - miss_distance_factor * max_km) /
         (max_speed_km_s * (1.0 + room) + earth_rotation_rad_s * range_km);
}

// Whether the screen proves that no instant of [begin, end] passes the closest approach's
// threshold, so that no coarse sample can and the body has no event in the window: screened
// instants `clear_step_s` apart, then the middles of the gaps their steps (from the lowered
// values, so no longer than the scalar ones) do not cover from both ends, down to
// `least_gap_s`. Where a gap stays open, or an instant has no position or may pass, the
// answer is no and the coarse look runs.
constexpr double clear_step_s = 60.0;
constexpr double least_gap_s = 0.5;
constexpr int clear_rounds = 8;

bool screened_clear(const SatellitePath& path, const Vec3& o, const CoarseAnchor& anchor,
                    double begin, double end, double max_km) {
  thread_local std::vector<double> ts, steps, fresh, fresh_steps, merged_ts, merged_steps;
  thread_local std::vector<CoarseScreened> seen;
  const auto screen = [&](std::span<const double> jds, std::vector<double>& to) {
    screen_coarse(path, o, anchor, jds, seen);
    to.resize(jds.size());
    for (std::size_t i = 0; i < jds.size(); ++i) {
      const CoarseScreened& c = seen[i];
      const double step =
          c.has ? unclamped_coarse_step_s(c.low_separation_rad, c.low_range_km, max_km) : 0.0;
      if (!(step > 0.0)) return false;
      to[i] = step;
    }
    return true;
  };
  ts.clear();
  for (double t = begin; t < end; t += days_of(clear_step_s)) ts.push_back(t);
  ts.push_back(end);
  if (!screen(ts, steps)) return false;
  for (int round = 0; round < clear_rounds; ++round) {
    fresh.clear();
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
      const double gap_s = (ts[i + 1] - ts[i]) * seconds_per_day;
      if (steps[i] + steps[i + 1] > gap_s) continue;
      if (gap_s < least_gap_s) return false;
      fresh.push_back((ts[i] + ts[i + 1]) * 0.5);
    }
    if (fresh.empty()) return true;
    if (!screen(fresh, fresh_steps)) return false;
    merged_ts.clear();
    merged_steps.clear();
    std::size_t j = 0;
    for (std::size_t i = 0; i < ts.size(); ++i) {
      merged_ts.push_back(ts[i]);
      merged_steps.push_back(steps[i]);
      if (j < fresh.size() && i + 1 < ts.size() && fresh[j] < ts[i + 1]) {
        merged_ts.push_back(fresh[j]);
        merged_steps.push_back(fresh_steps[j]);
        ++j;
      }
    }
    ts.swap(merged_ts);
    steps.swap(merged_steps);
  }
  return false;
}

// Samples of the separation across [begin, end], close together only where the satellite may
// come near enough to the body to matter: from each sample, the next is as far on as the
// satellite provably cannot close in within (its speed over its range, the body turning with
// the sky), clamped to [1 s, 60 s].
std::vector<Sample> coarse_samples(const SatellitePath& path, const ObserverFrame& frame, Body body,
                                   double begin, double end, double max_km) {
  std::vector<Sample> samples;
  const Vec3 o{frame.x_km, frame.y_km, frame.z_km};
  const double margin = coarse_margin_rad + largest_disc_radius_rad;
  const double reach_km = miss_distance_factor * max_km;
  double t = begin;
  for (;;) {
    double step_s = min_step_s;
    if (const auto s = path.earth_fixed_km(t)) {
      const Vec3 to_sat = *s - o;
      const Vec3 to_body = coarse_earth_fixed_km(body, t) - o;
      const double range = length(to_sat);
      const double sep = angle_rad(to_sat, to_body);
      samples.push_back({t, sep, range});
      const double room = sep - margin;
      if (room > 0.0) {
        step_s = (room * range - reach_km) /
                 (max_speed_km_s * (1.0 + room) + earth_rotation_rad_s * range);
        step_s = std::clamp(step_s, min_step_s, max_step_s);
      }
    }
    if (t >= end) break;
    t = std::min(t + days_of(step_s), end);
  }
  return samples;
}

// Whether the body's upper limb may be above the horizon somewhere in [begin, end], from the
// coarse position in the middle (`middle`, kept for the screen). The body climbs at most 15
// degrees an hour, so it cannot rise far above where it is there within half the window.
bool body_may_be_up(const ObserverFrame& frame, const CoarseAnchor& middle, double begin,
                    double end) {
  const double half_s = (end - begin) * seconds_per_day * 0.5;
  const double climb_deg = 15.1 / 3600.0 * half_s;
  const double limb_deg = (coarse_margin_rad + largest_disc_radius_rad) * rad_to_deg;
  const Vec3 b = teme_to_earth_fixed(middle.teme_km, middle.jd);
  return altitude_deg(topocentric(frame, b.x, b.y, b.z)) + limb_deg + climb_deg > 0.0;
}

// ---- One event, worked out in full ----

// The satellite's place on the body's disc, in the observer's view of it: right (towards
// increasing azimuth) and up (towards the zenith), as sines of the angles from the centre.
std::optional<std::pair<double, double>> on_disc(const Scene& scene, double jd) {
  const auto o = scene.at(jd);
  if (!o) return std::nullopt;
  const auto direction = [&](const Vec3& v) {
    const Topocentric t = topocentric(scene.frame(), v.x, v.y, v.z);
    const Vec3 d{t.east_km, t.north_km, t.up_km};
    return (1.0 / length(d)) * d;
  };
  const Vec3 m = direction(o->body);
  const Vec3 s = direction(o->satellite);
  const Vec3 zenith{0.0, 0.0, 1.0};
  const Vec3 tilted = zenith + (-dot(zenith, m)) * m;
  const Vec3 up = (1.0 / length(tilted)) * tilted;
  const Vec3 right = cross(m, up);
  return std::pair{dot(s, right), dot(s, up)};
}

double angle_from_up_deg(double right, double up) {
  return normalize_deg(std::atan2(right, up) * rad_to_deg);
}

// Where the satellite passes the disc's centre at `t` and which way it moves there, as angles
// from the disc's up side: nothing when the satellite has no position around `t`.
std::optional<std::pair<double, double>> position_angles_deg(const Scene& scene, double t) {
  const auto here = on_disc(scene, t);
  const auto was = on_disc(scene, t - days_of(0.5));
  const auto will = on_disc(scene, t + days_of(0.5));
  if (!here || !was || !will) return std::nullopt;
  return std::pair{angle_from_up_deg(here->first, here->second),
                   angle_from_up_deg(will->first - was->first, will->second - was->second)};
}

// How long the satellite is on the disc, for a closest approach `t` inside it: the separation
// is below the radius there, and each edge is bracketed by stepping out from `t` with growing
// steps, then bisected.
double time_on_disc_s(const Scene& scene, double t) {
  const auto inside = [&](double jd) -> std::optional<bool> {
    const auto p = scene.at(jd);
    if (!p) return std::nullopt;
    return p->separation_rad < p->radius_rad;
  };
  const auto edge = [&](double direction) {
    double near = 0.0, step = 0.05;
    while (step < path_pad_s && inside(t + days_of(direction * (near + step))).value_or(false)) {
      near += step;
      step *= 2.0;
    }
    const search::Bracket bracket{t + days_of(direction * (near + step)),
                                  t + days_of(direction * near)};
    const auto found = search::refine_change(inside, bracket, contact_tolerance_s, max_halvings);
    return found ? found->middle() : bracket.middle();
  };
  return (edge(1.0) - edge(-1.0)) * seconds_per_day;
}

// Where on the ground the satellite is seen crossing the body's centre, nearest the observer.
struct CentreLine {
  double distance_km = nan;
  double azimuth_deg = nan;
  double strip_half_width_km = nan;
  double nearest_jd = nan;         // when the shadow point passes nearest the observer
  double ground_speed_km_s = nan;  // of the shadow point there
};

// The stretch the search for the shadow point nearest the observer looks at around the
// closest approach `t`, and the bound on how fast the distance changes: nothing where the shadow
// point cannot be found around `t`.
struct ShadowStretch {
  double from, to;
  double rate;  // km/s
  Vec3 at_t;
};

std::optional<ShadowStretch> shadow_stretch(const Scene& scene, double t) {
  const auto p0 = scene.shadow_point(t);
  const auto before = scene.shadow_point(t - days_of(0.5));
  const auto after = scene.shadow_point(t + days_of(0.5));
  if (!p0 || !before || !after) return std::nullopt;
  const double ground_speed = length(*after - *before);
  const double span_s =
      std::min(2.0 * length(*p0 - scene.observer()) / ground_speed + 2.0, path_pad_s);
  // The distance changes no faster than the shadow moves; three times its speed at the
  // closest approach leaves room for the change along the stretch looked at.
  return ShadowStretch{t - days_of(span_s), t + days_of(span_s), 3.0 * ground_speed + 1.0, *p0};
}

// The centre line near the closest approach `t`: the track of the shadow point, its nearest
// point to the observer, and the width of the strip from which the disc is crossed. All nan
// where the shadow point cannot be found.
CentreLine centre_line(const Scene& scene, double t, double radius_rad, const AltAz& body_seen) {
  CentreLine line;
  const auto stretch = shadow_stretch(scene, t);
  if (!stretch) return line;
  const Vec3& home = scene.observer();
  const double rate = stretch->rate;
  const auto distance = [&](double jd) -> std::optional<Sampled> {
    const auto p = scene.shadow_point(jd);
    if (!p) return std::nullopt;
    return Sampled{-length(*p - home), rate};
  };
  // On lanes where the path screens (see screened_maximum): the same instant.
  const auto screen = [&](std::span<const double> jds, Screened* seen) {
    screen_shadow_distance(scene, rate, jds, seen);
  };
  const auto exact = [&](double jd) -> std::optional<double> {
    const auto p = scene.shadow_point(jd);
    if (!p) return std::nullopt;
    return -length(*p - home);
  };
  const double from = stretch->from, to = stretch->to;
  const double tn =
      (scene.screens()
           ? lowest_screened(screen, exact, from, to, fine_step_s, centre_line_resolution_s)
           : lowest(distance, from, to, fine_step_s, centre_line_resolution_s))
          .value_or(t);
  const auto p = scene.shadow_point(tn);
  const auto p_before = scene.shadow_point(tn - days_of(0.5));
  const auto p_after = scene.shadow_point(tn + days_of(0.5));
  const auto s = scene.at(tn);
  if (!p || !p_before || !p_after || !s) return line;
  const ObserverFrame& frame = scene.frame();
  line.distance_km = length(*p - home);
  line.azimuth_deg = azimuth_deg(topocentric(frame, p->x, p->y, p->z));
  line.nearest_jd = tn;
  line.ground_speed_km_s = length(*p_after - *p_before);
  // The cone of directions within the disc, from the satellite, cut by the ground: an ellipse
  // stretched along the body's azimuth by the slant of its altitude. Carried along the track
  // it sweeps a strip as wide as the ellipse reaches across the track.
  const double across = length(s->satellite - *p) * std::tan(radius_rad);
  const double slant =
      std::max(std::sin(body_seen.altitude_deg * deg_to_rad), std::sin(radius_rad));
  const double along = across / slant;
  const Topocentric a = topocentric(frame, p_after->x, p_after->y, p_after->z);
  const Topocentric z = topocentric(frame, p_before->x, p_before->y, p_before->z);
  const double ge = a.east_km - z.east_km, gn = a.north_km - z.north_km;
  const double g = std::hypot(ge, gn);
  const double ne = -gn / g, nn = ge / g;  // across the track, on the ground
  const double az = body_seen.azimuth_deg * deg_to_rad;
  const double on_azimuth = ne * std::sin(az) + nn * std::cos(az);
  const double off_azimuth = ne * std::cos(az) - nn * std::sin(az);
  line.strip_half_width_km = std::hypot(along * on_azimuth, across * off_azimuth);
  return line;
}

// Whether the screen proves that centre_line finds the line farther than `max_km`, or none.
// The nearest point is the one of the millisecond grid within half a second of the best point
// of the half-second grid (lowest); that point's distance is at least the least of the grid's
// lowered screened distances (where the screen cannot tell one, the answer is no), and the
// rate bound (the premise of that search's own skips) keeps the millisecond points within half
// a second of it no nearer than that, less the rate for half a second. With no point found at
// all the line is looked for at `t` itself.
bool centre_line_beyond(const Scene& scene, double t, double max_km) {
  thread_local std::vector<double> points;
  thread_local std::vector<Screened> seen;
  const auto stretch = shadow_stretch(scene, t);
  if (!stretch) return true;
  points.clear();
  for (double k = stretch->from; k <= stretch->to; k += days_of(fine_step_s)) points.push_back(k);
  seen.assign(points.size(), Screened{});
  screen_shadow_distance(scene, stretch->rate, points, seen.data());
  double nearest = std::numeric_limits<double>::infinity();
  bool any = false;
  for (const Screened& s : seen) {
    if (!s.known) return false;
    if (!s.has) continue;
    const double low = -s.value - s.error;
    if (std::isnan(low)) return false;
    any = true;
    nearest = std::min(nearest, low);
  }
  if (!any) return length(stretch->at_t - scene.observer()) > max_km;
  return nearest - 1.01 * stretch->rate * fine_step_s > max_km;
}

// The shadow point's track through the one nearest the observer (at `line.nearest_jd`), as
// points centre_line_spacing_km apart: each step's time is corrected twice by the distance it
// came short or went too far, which leaves it within metres of the spacing.
std::vector<CentreLinePoint> centre_line_points(const Scene& scene, const CentreLine& line) {
  std::vector<CentreLinePoint> out;
  if (!std::isfinite(line.nearest_jd) || !(line.ground_speed_km_s > 0.0)) return out;
  const auto at = [&](double jd) { return scene.shadow_point(jd); };
  const auto middle = at(line.nearest_jd);
  if (!middle) return out;
  const int steps = static_cast<int>(std::lround(centre_line_reach_km / centre_line_spacing_km));
  std::vector<Vec3> ahead, behind;
  for (const double direction : {1.0, -1.0}) {
    auto& side = direction > 0 ? ahead : behind;
    double t = line.nearest_jd;
    Vec3 from = *middle;
    double step_s = centre_line_spacing_km / line.ground_speed_km_s;
    for (int k = 0; k < steps; ++k) {
      std::optional<Vec3> next;
      for (int fix = 0; fix < 3; ++fix) {
        next = at(t + days_of(direction * step_s));
        if (!next) break;
        const double d = length(*next - from);
        if (!(d > 0.0)) break;
        step_s *= centre_line_spacing_km / d;
      }
      if (!next) break;
      t += days_of(direction * step_s);
      next = at(t);
      if (!next) break;
      side.push_back(*next);
      from = *next;
    }
  }
  out.reserve(behind.size() + 1 + ahead.size());
  const auto put = [&](const Vec3& p) {
    const Geodetic g = geodetic_of(EarthFixed{p.x, p.y, p.z});
    out.push_back({g.latitude_deg, g.longitude_deg});
  };
  for (auto it = behind.rbegin(); it != behind.rend(); ++it) put(*it);
  put(*middle);
  for (const Vec3& p : ahead) put(p);
  return out;
}

// The event at the closest approach `t`, in full: nothing when the satellite or the body is
// below the horizon then, or when it is no transit and its centre line lies beyond `max_km`.
std::optional<Transit> describe(const Scene& scene, Body body, double t, double max_km,
                                double epoch_jd) {
  const auto o = scene.at(t);
  if (!o) return std::nullopt;
  const ObserverFrame& frame = scene.frame();
  const Topocentric sat = topocentric(frame, o->satellite.x, o->satellite.y, o->satellite.z);
  const Topocentric b = topocentric(frame, o->body.x, o->body.y, o->body.z);
  const AltAz body_seen = alt_az_of(b);
  const double radius_deg = o->radius_rad * rad_to_deg;
  if (!(altitude_deg(sat) > 0.0) || !(body_seen.altitude_deg + radius_deg > 0.0)) {
    return std::nullopt;
  }
  // No transit, and a centre line beyond the reach: left out below, as the screen proves first.
  if (!(o->separation_rad < o->radius_rad) && scene.screens() &&
      centre_line_beyond(scene, t, max_km)) {
    return std::nullopt;
  }

  Transit e;
  e.body = body;
  e.jd = t;
  e.separation_arcmin = o->separation_rad * rad_to_deg * 60.0;
  e.body_radius_arcmin = radius_deg * 60.0;
  e.range_km = o->range_km;
  e.body_alt_deg = body_seen.altitude_deg;
  e.body_az_deg = body_seen.azimuth_deg;
  e.element_age_days = t - epoch_jd;
  if (body == Body::moon) {
    e.sunlit = !in_umbra(o->satellite, sun_position_earth_fixed_km(t));
  }
  const auto angles = position_angles_deg(scene, t);
  e.offset_angle_deg = angles ? angles->first : nan;
  e.path_angle_deg = angles ? angles->second : nan;
  e.transit = o->separation_rad < o->radius_rad;
  if (e.transit) e.duration_s = time_on_disc_s(scene, t);
  const CentreLine line = centre_line(scene, t, o->radius_rad, body_seen);
  e.centre_line_km = line.distance_km;
  e.centre_line_azimuth_deg = line.azimuth_deg;
  e.strip_half_width_km = line.strip_half_width_km;

  if (!(e.centre_line_km <= max_km) && !e.transit) return std::nullopt;
  e.centre_line = centre_line_points(scene, line);
  return e;
}

// Whether the body may have an event in [begin, end]. No where it cannot be up there (an event
// needs its upper limb above the horizon, see describe), or where the screen proves that no
// instant passes the coarse look's threshold (screened_clear): then no coarse sample of the
// window, nor of any window inside it, does, and no closest approach is looked for.
bool may_hold_event(const SatellitePath& path, const ObserverFrame& frame, Body body, double begin,
                    double end, double max_km) {
  const CoarseAnchor middle(body, (begin + end) * 0.5);
  if (!body_may_be_up(frame, middle, begin, end)) return false;
  return !screens(path) || !screened_clear(path, Vec3{frame.x_km, frame.y_km, frame.z_km}, middle,
                                           begin, end, max_km);
}

void body_events(const SatellitePath& path, const Observer& observer, const ObserverFrame& frame,
                 Body body, double begin, double end, double max_km, double epoch_jd,
                 std::vector<Transit>& out) {
  if (!may_hold_event(path, frame, body, begin, end, max_km)) return;
  const auto samples = coarse_samples(path, frame, body, begin, end, max_km);
  const double margin = coarse_margin_rad + largest_disc_radius_rad;
  const double reach_km = miss_distance_factor * max_km;
  double last_found = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const Sample& s = samples[k];
    const bool left = k == 0 || s.separation_rad <= samples[k - 1].separation_rad;
    const bool right = k + 1 == samples.size() || s.separation_rad < samples[k + 1].separation_rad;
    if (!left || !right) continue;
    if (!(s.separation_rad <= margin + reach_km / s.range_km)) continue;

    const double lo = std::max(begin, (k == 0 ? s.jd : samples[k - 1].jd) - days_of(fine_pad_s));
    const double hi =
        std::min(end, (k + 1 == samples.size() ? s.jd : samples[k + 1].jd) + days_of(fine_pad_s));
    const auto bodies = BodyPath::over(body, lo - days_of(path_pad_s), hi + days_of(path_pad_s));
    if (!bodies) continue;
    const Scene scene(path, observer, body, *bodies);

    // The accurate separation on a half-second grid over the bracket, then on a millisecond
    // grid around its lowest point. It closes no faster than the satellite crosses the line of
    // sight (the range shrinks by under a tenth within half a second) and the sky turns.
    const auto separation = [&](double jd) -> std::optional<Sampled> {
      const auto o = scene.at(jd);
      if (!o) return std::nullopt;
      return Sampled{-o->separation_rad,
                     max_speed_km_s / (0.9 * o->range_km) + earth_rotation_rad_s};
    };
    // On lanes where the path screens (see screened_maximum): the same instant.
    const auto screen = [&](std::span<const double> jds, Screened* seen) {
      screen_separation(scene, jds, seen);
    };
    const auto exact = [&](double jd) -> std::optional<double> {
      const auto o = scene.at(jd);
      if (!o) return std::nullopt;
      return -o->separation_rad;
    };
    const auto closest =
        scene.screens() ? lowest_screened(screen, exact, lo, hi, fine_step_s, closest_resolution_s)
                        : lowest(separation, lo, hi, fine_step_s, closest_resolution_s);
    if (!closest) continue;
    const double t = *closest;
    // A minimum on the window's edge is where the pass began or ended, not a closest approach.
    const double edge = days_of(closest_resolution_s);
    if (t <= begin + edge || t >= end - edge) continue;
    if (std::fabs(t - last_found) < days_of(fine_step_s)) continue;
    last_found = t;
    if (auto e = describe(scene, body, t, max_km, epoch_jd)) out.push_back(*e);
  }
}

class TrackPath final : public SatellitePath {
 public:
  explicit TrackPath(const SatelliteTrack& track) : track_(track) {}
  std::optional<Vec3> earth_fixed_km(double jd) const override {
    const auto p = track_.earth_fixed(jd);
    if (!p) return std::nullopt;
    return Vec3{p->x_km, p->y_km, p->z_km};
  }
  // Near the earth only: a deep-space screen would cost the scalar price at every point.
  bool screen_earth_fixed_km(std::span<const double> jds, ScreenedPositions& out) const override {
    if (track_.propagator().is_deep_space()) return false;
    screen_earth_fixed(track_, jds, out);
    return true;
  }

 private:
  const SatelliteTrack& track_;
};

}  // namespace

std::vector<Transit> transits_in_window(const SatellitePath& path, const Observer& observer,
                                        double begin_jd, double end_jd, double max_km,
                                        double epoch_jd) {
  std::vector<Transit> out;
  if (!(end_jd > begin_jd)) return out;
  const ObserverFrame frame = observer_frame(observer);
  for (const Body body : {Body::sun, Body::moon})
    body_events(path, observer, frame, body, begin_jd, end_jd, max_km, epoch_jd, out);
  std::sort(out.begin(), out.end(), [](const Transit& a, const Transit& b) { return a.jd < b.jd; });
  return out;
}

std::vector<Transit> predict_transits(const ElementSet& elements, const Observer& observer,
                                      double start_jd, double days, double max_km,
                                      IndexRunner& runner) {
  const auto track = SatelliteTrack::create(elements, observer);
  if (!track) return {};
  const double end_jd = start_jd + days;
  const TrackPath path(*track);
  const ObserverFrame frame = observer_frame(observer);
  // The pass search refines only the passes in which either body may have an event: the window
  // each pass is looked at in lies inside the stretch `worth` is given, so a pass left out is
  // one whose window would give nothing.
  const auto worth = [&](double from_jd, double to_jd) {
    return may_hold_event(path, frame, Body::sun, from_jd, to_jd, max_km) ||
           may_hold_event(path, frame, Body::moon, from_jd, to_jd, max_km);
  };
  // An hour more, so that a pass still under way at the window's end is found; its events
  // after the end are left out like the others.
  const auto passes = predict_timed_passes(elements, observer, start_jd, days + 1.0 / hours_per_day,
                                           0.0, runner, worth);
  const double epoch_jd = whole_second_epoch_jd(elements);
  std::vector<std::vector<Transit>> found(passes.size());
  auto look = [&](std::size_t i) {
    const double begin = std::max(passes[i].rise_jd, start_jd);
    const double end = std::min(passes[i].set_jd, end_jd);
    if (end > begin) found[i] = transits_in_window(path, observer, begin, end, max_km, epoch_jd);
  };
  runner.run(passes.size(), look);
  std::vector<Transit> all;
  for (auto& f : found) all.insert(all.end(), f.begin(), f.end());
  std::sort(all.begin(), all.end(), [](const Transit& a, const Transit& b) { return a.jd < b.jd; });
  return all;
}

std::vector<Transit> predict_transits(const ElementSet& elements, const Observer& observer,
                                      double start_jd, double days, double max_km) {
  InlineRunner inline_runner;
  return predict_transits(elements, observer, start_jd, days, max_km, inline_runner);
}

std::vector<std::vector<Transit>> predict_transits_each(std::span<const TleEntry> entries,
                                                        const Observer& observer, double start_jd,
                                                        double days, double max_km,
                                                        IndexRunner& runner) {
  std::vector<std::vector<Transit>> found(entries.size());
  auto look = [&](std::size_t i) {
    InlineRunner inline_runner;
    found[i] =
        predict_transits(entries[i].elements, observer, start_jd, days, max_km, inline_runner);
  };
  runner.run(entries.size(), look);
  return found;
}

}  // namespace orvane::core
