#include "orvane/core/ephemeris.hpp"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

constexpr double au_km = ERFA_DAU / 1000.0;
constexpr double light_time_per_au_days = ERFA_AULT / ERFA_DAYSEC;

double norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// ERFA keeps a date as two parts so that the sum loses nothing: the midnight before, and the
// time since then.
void split(double jd, double& whole, double& part) {
  whole = std::floor(jd - 0.5) + 0.5;
  part = jd - whole;
}

}  // namespace

std::expected<double, EphemerisError> tt_minus_utc_s(double jd_utc) {
  if (!std::isfinite(jd_utc)) return std::unexpected(EphemerisError{"date not finite"});
  double utc1 = 0.0, utc2 = 0.0;
  split(jd_utc, utc1, utc2);
  double tai1 = 0.0, tai2 = 0.0;
  // Status 1 ("dubious year") only says the table may have grown since it was made: the last
  // leap second stays the best value there is.
  if (eraUtctai(utc1, utc2, &tai1, &tai2) < 0)
    return std::unexpected(EphemerisError{"date outside the leap-second table"});
  double tt1 = 0.0, tt2 = 0.0;
  eraTaitt(tai1, tai2, &tt1, &tt2);
  return ((tt1 - utc1) + (tt2 - utc2)) * seconds_per_day;
}

Rotation gcrs_to_teme(double jd_tt) {
  double d1 = 0.0, d2 = 0.0;
  split(jd_tt, d1, d2);
  // eraPnm06a's own steps (Fukushima-Williams precession angles, IAU 2000A nutation adjusted
  // to 2006), taken one by one so that the nutation, the costly part, serves the equation of
  // the equinoxes too.
  double gamb = 0.0, phib = 0.0, psib = 0.0, epsa = 0.0;
  eraPfw06(d1, d2, &gamb, &phib, &psib, &epsa);
  double dpsi = 0.0, deps = 0.0;
  eraNut06a(d1, d2, &dpsi, &deps);
  Rotation r{};
  eraFw2m(gamb, phib, psib + dpsi, epsa + deps, r.m);
  // The true equinox lies the equation of the equinoxes east of TEME's mean one; turning the
  // frame by it about the true pole keeps the equator and moves the x axis there.
  eraRz(eraEe00(d1, d2, epsa, dpsi), r.m);
  return r;
}

Vec3 apparent_sun_gcrs_km(double jd_tt) { return apparent_sun_gcrs(jd_tt).position_km; }

PositionRate apparent_sun_gcrs(double jd_tt) {
  double d1 = 0.0, d2 = 0.0;
  split(jd_tt, d1, d2);
  double earth_helio[2][3], earth_bary[2][3];
  eraEpv00(d1, d2, earth_helio, earth_bary);
  // The Sun seen from the Earth's centre: where it was one light time ago (its barycentric
  // motion is a few metres per second, so a straight line suffices).
  double sun[3];
  for (int i = 0; i < 3; ++i) sun[i] = -earth_helio[0][i];
  const double distance_au = norm(sun);
  const double light_time = distance_au * light_time_per_au_days;
  for (int i = 0; i < 3; ++i) {
    const double sun_velocity = earth_bary[1][i] - earth_helio[1][i];
    sun[i] -= sun_velocity * light_time;
  }
  const double distance = norm(sun);
  double direction[3];
  for (int i = 0; i < 3; ++i) direction[i] = sun[i] / distance;
  // Annual aberration by the Earth's barycentric velocity, in units of the speed of light.
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = earth_bary[1][i] * light_time_per_au_days;
  const double bm1 = std::sqrt(1.0 - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  double apparent[3];
  eraAb(direction, v, distance, bm1, apparent);
  const double km = distance * au_km;
  return PositionRate{
      Vec3{apparent[0] * km, apparent[1] * km, apparent[2] * km},
      Vec3{-earth_helio[1][0] * au_km, -earth_helio[1][1] * au_km, -earth_helio[1][2] * au_km}};
}

Vec3 apparent_moon_gcrs_km(double jd_tt) {
  double d1 = 0.0, d2 = 0.0;
  split(jd_tt, d1, d2);
  double pv[2][3];
  eraMoon98(d1, d2, pv);
  const double light_time = norm(pv[0]) * light_time_per_au_days;
  return Vec3{(pv[0][0] - pv[1][0] * light_time) * au_km,
              (pv[0][1] - pv[1][1] * light_time) * au_km,
              (pv[0][2] - pv[1][2] * light_time) * au_km};
}

Vec3 apparent_gcrs_km(Body body, double jd_tt) {
  return body == Body::moon ? apparent_moon_gcrs_km(jd_tt) : apparent_sun_gcrs_km(jd_tt);
}

std::optional<Vec3> apparent_planet_gcrs_km(Body planet, double jd_tt) {
  int number = 0;
  switch (planet) {
    case Body::mercury:
      number = 1;
      break;
    case Body::venus:
      number = 2;
      break;
    case Body::mars:
      number = 4;
      break;
    case Body::jupiter:
      number = 5;
      break;
    case Body::saturn:
      number = 6;
      break;
    case Body::sun:
    case Body::moon:
      return std::nullopt;
  }
  double d1 = 0.0, d2 = 0.0;
  split(jd_tt, d1, d2);
  double earth_helio[2][3], earth_bary[2][3];
  eraEpv00(d1, d2, earth_helio, earth_bary);
  // Where the planet was when the light left it: two rounds bring the light time (under an
  // hour and a half out to Saturn) to well under a second.
  double p[3] = {0.0, 0.0, 0.0};
  double light_time = 0.0;
  for (int round = 0; round < 3; ++round) {
    double pv[2][3];
    if (eraPlan94(d1, d2 - light_time, number, pv) != 0) return std::nullopt;
    for (int i = 0; i < 3; ++i) p[i] = pv[0][i] - earth_helio[0][i];
    light_time = norm(p) * light_time_per_au_days;
  }
  const double distance = norm(p);
  double direction[3];
  for (int i = 0; i < 3; ++i) direction[i] = p[i] / distance;
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = earth_bary[1][i] * light_time_per_au_days;
  const double bm1 = std::sqrt(1.0 - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  double apparent[3];
  eraAb(direction, v, norm(earth_helio[0]), bm1, apparent);
  const double km = distance * au_km;
  return Vec3{apparent[0] * km, apparent[1] * km, apparent[2] * km};
}

std::expected<Vec3, EphemerisError> apparent_teme_km(Body body, double jd_utc) {
  const auto offset_s = tt_minus_utc_s(jd_utc);
  if (!offset_s) return std::unexpected(offset_s.error());
  const double jd_tt = jd_utc + *offset_s / seconds_per_day;
  return gcrs_to_teme(jd_tt)(apparent_gcrs_km(body, jd_tt));
}

Vec3 teme_to_earth_fixed(const Vec3& p, double jd_utc) {
  const double theta = gmst_deg(jd_utc) * deg_to_rad;
  const double sin_t = std::sin(theta);
  const double cos_t = std::cos(theta);
  return Vec3{cos_t * p.x + sin_t * p.y, -sin_t * p.x + cos_t * p.y, p.z};
}

std::expected<Vec3, EphemerisError> apparent_earth_fixed_km(Body body, double jd_utc) {
  const auto teme = apparent_teme_km(body, jd_utc);
  if (!teme) return std::unexpected(teme.error());
  return teme_to_earth_fixed(*teme, jd_utc);
}

double body_radius_km(Body body) { return body == Body::moon ? moon_radius_km : sun_radius_km; }

}  // namespace orvane::core
