#include "orvane/core/sat/sightings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "orvane/core/bodies.hpp"
#include "orvane/core/sat/magnitude.hpp"
#include "orvane/core/sat/shadow.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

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
  for (std::size_t k = 0;; ++k) {
    const double offset = static_cast<double>(k) * track_step_s;
    if (!(offset < duration_s)) break;
    const double jd = rise + offset / seconds_per_day;
    points.push_back(Point{jd, offset, look.at(jd)});
  }
  points.push_back(Point{set, duration_s, look.at(set)});

  s.track.reserve(points.size());
  for (const Point& p : points) {
    if (p.view)
      s.track.push_back(TrackPoint{p.offset_s, p.view->where.altitude_deg,
                                   p.view->where.azimuth_deg, p.view->sunlit});
  }
  s.sun_alt_at_peak_deg = look.sun_alt_deg(s.pass.peak_jd);

  // Runs of visible points; a run's ends are refined against the neighbouring points, except
  // where the run reaches the rise or the set, which bound every span.
  std::size_t best_first = 0, best_last = 0;
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n;) {
    if (!points[i].visible()) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < n && points[j + 1].visible()) ++j;
    const double start = i == 0 ? points[i].jd : visible_edge(look, points[i].jd, points[i - 1].jd);
    const double end =
        j + 1 == n ? points[j].jd : visible_edge(look, points[j].jd, points[j + 1].jd);
    if (!s.visible || end - start > s.visible_end_jd - s.visible_start_jd) {
      s.visible = true;
      s.visible_start_jd = start;
      s.visible_end_jd = end;
      best_first = i;
      best_last = j;
    }
    i = j + 1;
  }
  if (!s.visible) return s;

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

// Whether the Sun can be at or below `sun_alt_deg` at some instant of [from, to]: its
// altitude changes by at most a quarter of a degree a minute (15 degrees an hour on the
// equator).
bool could_be_dark(const SightingLook& look, double from, double to, double sun_alt_deg) {
  const double half_minutes = (to - from) * 0.5 * minutes_per_day;
  const double middle = look.sun_alt_deg((from + to) * 0.5);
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

// Whether the satellite stays inside the umbra throughout [from, to]: from each position, how
// long it needs to reach the edge of the cone, which itself turns with the Sun about the
// Earth-fixed axis. Anything it cannot compute counts as maybe sunlit.
bool surely_in_umbra(const SatelliteTrack& track, double from, double to) {
  constexpr double max_step_s = 100.0;
  constexpr double margin_km = 5.0;
  constexpr double min_step_s = 5.0;
  double t = from;
  for (;;) {
    const auto p = track.earth_fixed(t);
    if (!p) return false;
    const Vec3 r{p->x_km, p->y_km, p->z_km};
    const double depth = umbra_depth_km(r, sun_position_earth_fixed_km(t)) - margin_km;
    if (!(depth > 0.0)) return false;
    // Within a step the satellite moves at most 13.5 km/s (see the pass search), gets no more
    // than 1,500 km further out, and the Sun's direction turns with the Earth (and a little
    // along the ecliptic) at under 7.4e-5 rad/s.
    const double radius = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z) + 1500.0;
    const double rate_km_s = 14.5 + 2.0 * 7.4e-5 * radius;
    const double step_s = std::min(max_step_s, depth / rate_km_s);
    if (t >= to) return true;
    // Close to the edge the steps would shrink without end: there it counts as maybe sunlit.
    if (step_s < min_step_s) return false;
    t = std::min(to, t + step_s / seconds_per_day);
  }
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
  const Equatorial sun = body_equatorial(Body::sun, jd);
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
                                                double days, const SightingRules& rules) {
  std::vector<Sighting> sightings;
  const auto made = SatelliteTrack::create(elements, observer);
  if (!made) return sightings;
  const SightingLook look(*made, observer, rules);
  // A visible instant needs a dark sky and a sunlit satellite: a pass that can have neither
  // anywhere is not worth refining, let alone looking at.
  const auto worth = [&](double from, double to) {
    return could_be_dark(look, from, to, rules.sun_alt_deg) && !surely_in_umbra(*made, from, to);
  };
  InlineRunner inline_runner;
  auto passes = predict_timed_passes(elements, observer, start_jd, days, rules.min_alt_deg,
                                     inline_runner, worth);
  for (TimedPass& p : passes) {
    Sighting s = look_at_pass(look, std::move(p));
    if (s.visible) sightings.push_back(std::move(s));
  }
  return sightings;
}

std::vector<std::vector<Sighting>> predict_visible_sightings_each(
    std::span<const TleEntry> entries, std::span<const std::optional<double>> standard_magnitudes,
    const Observer& observer, double start_jd, double days, double min_alt_deg, double sun_alt_deg,
    IndexRunner& runner) {
  std::vector<std::vector<Sighting>> found(entries.size());
  auto one = [&](std::size_t i) {
    const SightingRules rules{
        min_alt_deg, sun_alt_deg,
        i < standard_magnitudes.size() ? standard_magnitudes[i] : std::nullopt};
    found[i] = predict_visible_sightings(entries[i].elements, observer, start_jd, days, rules);
  };
  runner.run(entries.size(), IndexTask(one));
  return found;
}

}  // namespace orvane::core
