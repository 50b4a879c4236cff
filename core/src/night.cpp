#include "orvane/core/night.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "orvane/core/sat/position.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

// The Sun's hour angle grows by 360 degrees in a solar day, a little under a sidereal turn.
constexpr double sun_hour_angle_deg_per_day = 360.0;
// Planets rise once a day or so and the Moon some fifty minutes later each day; neither
// stays up or down for less than these steps except in a graze at high latitude.
constexpr double moon_step_s = 600.0;
constexpr double planet_step_s = 1200.0;
constexpr double planet_window_days = 1.0;
// Obliquity of the J2000 ecliptic: the Moon's elongation is a difference of longitudes, which
// precession since J2000 shifts alike.
constexpr double j2000_obliquity_deg = 23.4392911;

double wrap_180(double deg) {
  const double r = normalize_deg(deg);
  return r > 180.0 ? r - 360.0 : r;
}

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

double ecliptic_longitude_deg(const Vec3& gcrs) {
  const double e = j2000_obliquity_deg * deg_to_rad;
  return normalize_deg(std::atan2(gcrs.y * std::cos(e) + gcrs.z * std::sin(e), gcrs.x) *
                       rad_to_deg);
}

// A body's apparent position through the few days one night looks at, computed at nodes half
// a day apart (a quarter for the Moon) as they are first needed and read between them by
// cubic interpolation through the four nearest. The positions bend slowly on that scale (the
// Moon turns some 3 degrees in a quarter day): the interpolation is out by well under 0.1",
// where each exact position (the Earth's orbit behind the Sun and the planets above all)
// would cost a hundred times the reading.
class SmoothPath {
 public:
  using Source = Vec3 (*)(Body, double jd_tt);
  SmoothPath(Body body, Source source, double origin_tt, double step_days)
      : body_(body), source_(source), origin_(origin_tt), step_(step_days) {}

  Vec3 at(double jd_tt) {
    const double u = (jd_tt - origin_) / step_;
    const auto i = static_cast<long>(std::floor(u));
    const double x = u - static_cast<double>(i);  // in [0, 1): between nodes i and i + 1
    // Lagrange weights of the nodes at -1, 0, 1, 2.
    const double w[4] = {-x * (x - 1.0) * (x - 2.0) / 6.0, (x + 1.0) * (x - 1.0) * (x - 2.0) / 2.0,
                         -(x + 1.0) * x * (x - 2.0) / 2.0, (x + 1.0) * x * (x - 1.0) / 6.0};
    Vec3 r;
    for (int k = 0; k < 4; ++k) {
      const Vec3& n = node(i - 1 + k);
      r.x += w[k] * n.x;
      r.y += w[k] * n.y;
      r.z += w[k] * n.z;
    }
    return r;
  }

 private:
  const Vec3& node(long i) {
    const auto found = nodes_.find(i);
    if (found != nodes_.end()) return found->second;
    return nodes_.emplace(i, source_(body_, origin_ + static_cast<double>(i) * step_))
        .first->second;
  }

  Body body_;
  Source source_;
  double origin_;
  double step_;
  std::map<long, Vec3> nodes_;
};

// A position plan94 cannot give (a date outside its centuries) is put at the Earth's centre,
// straight below every observer: never up, so never an event.
Vec3 planet_or_centre(Body planet, double jd_tt) {
  return apparent_planet_gcrs_km(planet, jd_tt).value_or(Vec3{});
}

Vec3 sun_or_moon(Body body, double jd_tt) { return apparent_gcrs_km(body, jd_tt); }

// The bodies of one night seen by one observer. Terrestrial Time is taken once: no leap
// second falls inside the few days one night looks at but on a New Year's Eve, where being a
// second out does not show in an event found to the minute. The celestial-to-TEME rotation is
// taken once, at the asked instant, too: precession and nutation move it by less than an
// arcsecond over those days.
class NightSky {
 public:
  NightSky(const Observer& observer, double jd_utc, double tt_minus_utc_days)
      : frame_(observer_frame(observer)),
        longitude_deg_(observer.longitude_deg),
        tt_minus_utc_days_(tt_minus_utc_days),
        to_teme_(gcrs_to_teme(jd_utc + tt_minus_utc_days)),
        sun_(Body::sun, sun_or_moon, tt(jd_utc), 0.5),
        moon_(Body::moon, sun_or_moon, tt(jd_utc), 0.25),
        planets_{SmoothPath(Body::mercury, planet_or_centre, tt(jd_utc), 0.5),
                 SmoothPath(Body::venus, planet_or_centre, tt(jd_utc), 0.5),
                 SmoothPath(Body::mars, planet_or_centre, tt(jd_utc), 0.5),
                 SmoothPath(Body::jupiter, planet_or_centre, tt(jd_utc), 0.5),
                 SmoothPath(Body::saturn, planet_or_centre, tt(jd_utc), 0.5)} {}

  double tt(double jd_utc) const { return jd_utc + tt_minus_utc_days_; }

  Vec3 earth_fixed(const Vec3& gcrs_km, double jd_utc) const {
    return teme_to_earth_fixed(to_teme_(gcrs_km), jd_utc);
  }
  Topocentric seen(const Vec3& gcrs_km, double jd_utc) const {
    const Vec3 e = earth_fixed(gcrs_km, jd_utc);
    return topocentric(frame_, e.x, e.y, e.z);
  }

  double sun_altitude_deg(double jd_utc) { return altitude_deg(seen(sun_.at(tt(jd_utc)), jd_utc)); }

  // How far the Sun is west of the meridian, degrees in [0, 360).
  double sun_hour_angle_deg(double jd_utc) {
    const Vec3 e = earth_fixed(sun_.at(tt(jd_utc)), jd_utc);
    return normalize_deg(longitude_deg_ - std::atan2(e.y, e.x) * rad_to_deg);
  }

  // Degrees the Moon's upper limb stands above the refracted horizon, topocentric.
  double moon_limb_height_deg(double jd_utc) {
    const Topocentric t = seen(moon_.at(tt(jd_utc)), jd_utc);
    const double distance = std::hypot(t.east_km, t.north_km, t.up_km);
    const double semi_diameter_deg = std::asin(moon_radius_km / distance) * rad_to_deg;
    return altitude_deg(t) + semi_diameter_deg + horizon_refraction_deg;
  }

  // Degrees a planet's centre stands above the refracted horizon.
  double planet_height_deg(std::size_t index, double jd_utc) {
    return altitude_deg(seen(planets_[index].at(tt(jd_utc)), jd_utc)) + horizon_refraction_deg;
  }

  // The instant near `guess` at which the Sun's hour angle is `target_deg`.
  double sun_at_hour_angle(double guess, double target_deg) {
    double jd = guess;
    for (int i = 0; i < 4; ++i)
      jd -= wrap_180(sun_hour_angle_deg(jd) - target_deg) / sun_hour_angle_deg_per_day;
    return jd;
  }

 private:
  ObserverFrame frame_;
  double longitude_deg_;
  double tt_minus_utc_days_;
  Rotation to_teme_;
  SmoothPath sun_;
  SmoothPath moon_;
  std::array<SmoothPath, naked_eye_planets.size()> planets_;
};

Darkness darkness_at(double sun_altitude_deg) {
  if (sun_altitude_deg >= sunrise_altitude_deg) return Darkness::day;
  if (sun_altitude_deg >= civil_twilight_altitude_deg) return Darkness::civil_twilight;
  if (sun_altitude_deg >= nautical_twilight_altitude_deg) return Darkness::nautical_twilight;
  if (sun_altitude_deg >= astronomical_twilight_altitude_deg)
    return Darkness::astronomical_twilight;
  return Darkness::night;
}

// The Sun's events of the night under way at `jd_utc`, or of the coming one when the Sun is up
// then after its lowest point: the solar noon before, the lowest point, and each altitude's
// crossing on either side of it.
void find_sun_events(NightSky& sky, double jd_utc, Night& night) {
  const auto sun_height = [&](double threshold_deg) {
    return [&sky, threshold_deg](double jd) { return sky.sun_altitude_deg(jd) - threshold_deg; };
  };

  // The solar noon before the instant, and the Sun's lowest point after it. When the Sun is
  // up after that lowest point it has risen, and the night asked for is the next one.
  double noon = sky.sun_at_hour_angle(jd_utc - sky.sun_hour_angle_deg(jd_utc) / 360.0, 0.0);
  if (noon > jd_utc) noon = sky.sun_at_hour_angle(noon - 1.0, 0.0);
  double lowest = sky.sun_at_hour_angle(noon + 0.5, 180.0);
  if (jd_utc > lowest && sky.sun_altitude_deg(jd_utc) >= sunrise_altitude_deg) {
    noon = sky.sun_at_hour_angle(noon + 1.0, 0.0);
    lowest = sky.sun_at_hour_angle(noon + 0.5, 180.0);
  }
  const double next_noon = sky.sun_at_hour_angle(noon + 1.0, 0.0);

  night.sun_lowest_jd = lowest;
  night.sun_lowest_altitude_deg = sky.sun_altitude_deg(lowest);
  night.darkest = darkness_at(night.sun_lowest_altitude_deg);

  // The Sun only sinks from noon to its lowest point and only climbs after it, so each
  // altitude is crossed at most once each way: one step covers each half.
  const auto dusk = [&](double threshold_deg) {
    return search::first_crossing(sun_height(threshold_deg), noon, lowest,
                                  (lowest - noon) * seconds_per_day, search::Crossing::downward,
                                  night_event_tolerance_s);
  };
  const auto dawn = [&](double threshold_deg) {
    return search::first_crossing(sun_height(threshold_deg), lowest, next_noon,
                                  (next_noon - lowest) * seconds_per_day, search::Crossing::upward,
                                  night_event_tolerance_s);
  };
  night.sunset_jd = dusk(sunrise_altitude_deg);
  night.civil_dusk_jd = dusk(civil_twilight_altitude_deg);
  night.nautical_dusk_jd = dusk(nautical_twilight_altitude_deg);
  night.astronomical_dusk_jd = dusk(astronomical_twilight_altitude_deg);
  night.astronomical_dawn_jd = dawn(astronomical_twilight_altitude_deg);
  night.nautical_dawn_jd = dawn(nautical_twilight_altitude_deg);
  night.civil_dawn_jd = dawn(civil_twilight_altitude_deg);
  night.sunrise_jd = dawn(sunrise_altitude_deg);
  if (night.darkest == Darkness::day)
    night.kind = NightKind::midnight_sun;
  else if (!night.sunset_jd || !night.sunrise_jd)
    night.kind = NightKind::polar_night;
}

// The Moon's next rising and setting after `jd_utc`, and its phase then.
void find_moon_events(NightSky& sky, double jd_utc, Night& night) {
  const auto moon_height = [&sky](double jd) { return sky.moon_limb_height_deg(jd); };
  const double moon_end = jd_utc + moon_search_hours / hours_per_day;
  night.moonrise_jd = search::first_crossing(moon_height, jd_utc, moon_end, moon_step_s,
                                             search::Crossing::upward, night_event_tolerance_s);
  night.moonset_jd = search::first_crossing(moon_height, jd_utc, moon_end, moon_step_s,
                                            search::Crossing::downward, night_event_tolerance_s);
  const Vec3 moon = apparent_moon_gcrs_km(sky.tt(jd_utc));
  const Vec3 sun = apparent_sun_gcrs_km(sky.tt(jd_utc));
  // The phase angle at the Moon, between the Sun and the Earth.
  const Vec3 to_sun{sun.x - moon.x, sun.y - moon.y, sun.z - moon.z};
  const Vec3 to_earth{-moon.x, -moon.y, -moon.z};
  const double cos_phase =
      std::clamp(dot(to_sun, to_earth) / (length(to_sun) * length(to_earth)), -1.0, 1.0);
  night.moon_illuminated_fraction = (1.0 + cos_phase) / 2.0;
  night.moon_phase = moon_phase_of(ecliptic_longitude_deg(moon) - ecliptic_longitude_deg(sun));
}

// The planets from dusk to dawn (the ends of civil twilight, or the Sun's lowest point), once
// the Sun's events are in `night`.
void find_planet_events(NightSky& sky, Night& night) {
  const double lowest = night.sun_lowest_jd;
  const double dusk_jd = night.civil_dusk_jd.value_or(lowest);
  const double dawn_jd = std::max(dusk_jd, night.civil_dawn_jd.value_or(lowest));
  for (std::size_t i = 0; i < naked_eye_planets.size(); ++i) {
    const auto height = [&sky, i](double jd) { return sky.planet_height_deg(i, jd); };
    NightPlanet& p = night.planets[i];
    p.body = naked_eye_planets[i];
    p.up_at_dusk = height(dusk_jd) > 0.0;
    if (p.up_at_dusk) {
      p.rise_jd =
          search::first_crossing(height, dusk_jd, dusk_jd - planet_window_days, planet_step_s,
                                 search::Crossing::upward, night_event_tolerance_s);
      p.set_jd =
          search::first_crossing(height, dusk_jd, dusk_jd + planet_window_days, planet_step_s,
                                 search::Crossing::downward, night_event_tolerance_s);
    } else if (dawn_jd > dusk_jd) {
      p.rise_jd = search::first_crossing(height, dusk_jd, dawn_jd, planet_step_s,
                                         search::Crossing::upward, night_event_tolerance_s);
      if (p.rise_jd) {
        p.set_jd = search::first_crossing(height, *p.rise_jd, *p.rise_jd + planet_window_days,
                                          planet_step_s, search::Crossing::downward,
                                          night_event_tolerance_s);
      }
    }
  }
}

}  // namespace

std::string_view night_kind_name(NightKind kind) {
  switch (kind) {
    case NightKind::normal:
      return "normal";
    case NightKind::midnight_sun:
      return "midnight_sun";
    case NightKind::polar_night:
      return "polar_night";
  }
  return "normal";
}

std::string_view darkness_name(Darkness darkness) {
  switch (darkness) {
    case Darkness::day:
      return "day";
    case Darkness::civil_twilight:
      return "civil_twilight";
    case Darkness::nautical_twilight:
      return "nautical_twilight";
    case Darkness::astronomical_twilight:
      return "astronomical_twilight";
    case Darkness::night:
      return "night";
  }
  return "night";
}

std::string_view moon_phase_name(MoonPhase phase) {
  switch (phase) {
    case MoonPhase::new_moon:
      return "new";
    case MoonPhase::waxing_crescent:
      return "waxing crescent";
    case MoonPhase::first_quarter:
      return "first quarter";
    case MoonPhase::waxing_gibbous:
      return "waxing gibbous";
    case MoonPhase::full:
      return "full";
    case MoonPhase::waning_gibbous:
      return "waning gibbous";
    case MoonPhase::last_quarter:
      return "last quarter";
    case MoonPhase::waning_crescent:
      return "waning crescent";
  }
  return "new";
}

MoonPhase moon_phase_of(double elongation_deg) {
  constexpr double principal_half_width_deg = 6.1;
  const double e = normalize_deg(elongation_deg);
  const auto near = [e](double phase_deg) {
    return std::fabs(wrap_180(e - phase_deg)) < principal_half_width_deg;
  };
  if (near(0.0)) return MoonPhase::new_moon;
  if (near(90.0)) return MoonPhase::first_quarter;
  if (near(180.0)) return MoonPhase::full;
  if (near(270.0)) return MoonPhase::last_quarter;
  if (e < 90.0) return MoonPhase::waxing_crescent;
  if (e < 180.0) return MoonPhase::waxing_gibbous;
  if (e < 270.0) return MoonPhase::waning_gibbous;
  return MoonPhase::waning_crescent;
}

std::expected<Night, EphemerisError> night_almanac(const Observer& observer, double jd_utc) {
  const auto offset_s = tt_minus_utc_s(jd_utc);
  if (!offset_s) return std::unexpected(offset_s.error());
  NightSky sky(observer, jd_utc, *offset_s / seconds_per_day);
  Night night;
  find_sun_events(sky, jd_utc, night);
  find_moon_events(sky, jd_utc, night);
  find_planet_events(sky, night);
  return night;
}

std::expected<DarkStretch, EphemerisError> dark_stretch(const Observer& observer, double from_jd,
                                                        double until_jd, double sun_alt_deg) {
  const auto offset_s = tt_minus_utc_s(from_jd);
  if (!offset_s) return std::unexpected(offset_s.error());
  NightSky sky(observer, from_jd, *offset_s / seconds_per_day);
  // Positive while the sky is too light.
  const auto light = [&](double jd) { return sky.sun_altitude_deg(jd) - sun_alt_deg; };
  DarkStretch stretch;
  if (!(light(from_jd) > 0.0)) {
    stretch.begin_jd = from_jd;
  } else {
    stretch.begin_jd = search::first_crossing(light, from_jd, until_jd, dark_stretch_step_s,
                                              search::Crossing::downward, night_event_tolerance_s);
    if (!stretch.begin_jd) return stretch;
  }
  stretch.end_jd = search::first_crossing(light, *stretch.begin_jd, until_jd, dark_stretch_step_s,
                                          search::Crossing::upward, night_event_tolerance_s);
  return stretch;
}

}  // namespace orvane::core
