/*
 * Places satellites and the sun over the ground and builds a satellite's track around an instant.
 * Positions come out of the propagator in TEME, are turned by the Earth rotation for the same
 * instant, and become latitude, longitude and height with a sunlit flag. sub_point_at takes the
 * rotation and the sun from its caller, so both have to belong to the jd passed with them;
 * ground_track computes them anew for each point.
 */
#include "orvane/core/sat/ground.hpp"

#include <cmath>

#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {

EarthRotation earth_rotation(double jd) {
  const double theta = gmst_deg(jd) * deg_to_rad;
  return EarthRotation{std::sin(theta), std::cos(theta)};
}

SubPoint sub_point_of(const EarthFixed& satellite, const Vec3& sun_earth_fixed_km) {
  const Geodetic g = geodetic_of(satellite);
  return SubPoint{
      g.latitude_deg, g.longitude_deg, g.height_m / 1000.0,
      !in_umbra(Vec3{satellite.x_km, satellite.y_km, satellite.z_km}, sun_earth_fixed_km)};
}

double footprint_radius_km(double altitude_km) {
  // Written as a negation so that NaN gives 0 as well as zero and negative altitudes.
  if (!(altitude_km > 0.0)) return 0.0;
  constexpr double r = footprint_sphere_radius_km;
  // The angle at the Earth's centre out to the horizon, times the radius: an altitude equal to r
  // gives acos(1/2), or 60 degrees of arc.
  return r * std::acos(r / (r + altitude_km));
}

GroundPoint sub_solar_point(const Vec3& sun) {
  const Geodetic g = geodetic_of(EarthFixed{sun.x, sun.y, sun.z});
  return GroundPoint{g.latitude_deg, g.longitude_deg};
}

std::optional<SubPoint> sub_point_at(const PreparedSatellite& satellite, const EarthRotation& turn,
                                     const Vec3& sun_earth_fixed_km, double jd) {
  if (!satellite.propagator) return std::nullopt;
  const auto state = satellite.propagator->propagate((jd - satellite.epoch_jd) * minutes_per_day);
  if (!state) return std::nullopt;
  const auto& [x, y, z] = state->position_km;
  return sub_point_of(earth_fixed_of_teme(turn, x, y, z), sun_earth_fixed_km);
}

double orbital_period_min(const ElementSet& elements) {
  return minutes_per_day / elements.mean_motion_rev_per_day;
}

std::expected<GroundTrack, SatPositionError> ground_track(const ElementSet& elements, double jd,
                                                          double minutes_before,
                                                          double minutes_after, double step_s) {
  auto propagator = sgp4::Propagator::create(sgp4_elements(elements), sgp4::wgs84);
  if (!propagator) {
    return std::unexpected(
        SatPositionError{SatPositionError::Kind::ElementsRejected, propagator.error().message});
  }
  const double epoch_jd = whole_second_epoch_jd(elements);
  // A failure at jd itself fails the whole track, while a failing grid point further down is only
  // left out.
  const auto now = propagator->propagate((jd - epoch_jd) * minutes_per_day);
  if (!now) {
    return std::unexpected(
        SatPositionError{SatPositionError::Kind::PropagationFailed, now.error().message});
  }
  GroundTrack track;
  const auto& [x, y, z] = now->position_km;
  track.now = sub_point_of(earth_fixed_of_teme(earth_rotation(jd), x, y, z),
                           sun_position_earth_fixed_km(jd));
  const auto& [vx, vy, vz] = now->velocity_km_s;
  track.speed_km_s = std::sqrt(vx * vx + vy * vy + vz * vz);
  track.footprint_radius_km = footprint_radius_km(track.now.altitude_km);

  // Whole steps on either side, so the grid goes through `jd` and a request for a later
  // instant with the same step lands on the same points.
  const auto first = static_cast<long>(-std::floor(minutes_before * 60.0 / step_s));
  // With 90 seconds on each side and a step of 60, first is -1 and last is 1: three points, none
  // beyond the requested span.
  const auto last = static_cast<long>(std::floor(minutes_after * 60.0 / step_s));
  // The propagator is moved from here, so the state at jd has to be taken before this line.
  const PreparedSatellite prepared{std::move(*propagator), epoch_jd};
  track.points.reserve(static_cast<std::size_t>(std::max(0L, last - first + 1)));
  for (long k = first; k <= last; ++k) {
    const double t = jd + static_cast<double>(k) * step_s / seconds_per_day;
    const auto p = sub_point_at(prepared, earth_rotation(t), sun_position_earth_fixed_km(t), t);
    // Each point keeps its step number k, so a skipped one shows as a gap in the numbering.
    if (p) track.points.push_back({k, t, *p});
  }
  return track;
}

}  // namespace orvane::core
