#pragma once

// Satellites over the Earth: the point of the ellipsoid under each one (geodetic latitude and
// longitude, height above it), whether it is in sunlight, and the circle of the ground from
// which it is above the horizon. All from the Earth-fixed position the sky map turns into
// altitude and azimuth, so the world and the sky always agree.

#include <expected>
#include <optional>
#include <vector>

#include "orvane/core/geodesy.hpp"
#include "orvane/core/sat/element_set.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/shadow.hpp"
#include "orvane/core/sky.hpp"

namespace orvane::core {

// The mean radius the footprint is worked on: the footprint is a property of the horizon, and
// a sphere of this radius through the sub-point is what every tracker's users compare with.
inline constexpr double footprint_sphere_radius_km = 6371.0;

// The Earth's turn at one instant (the mean sidereal time), computed once for many positions.
struct EarthRotation {
  double sin_t, cos_t;
};
EarthRotation earth_rotation(double jd);

// A TEME position (km) turned into the Earth-fixed frame, exactly as satellite_earth_fixed does.
inline EarthFixed earth_fixed_of_teme(const EarthRotation& r, double x_km, double y_km,
                                      double z_km) {
  return EarthFixed{r.cos_t * x_km + r.sin_t * y_km, -r.sin_t * x_km + r.cos_t * y_km, z_km};
}

struct SubPoint {
  double latitude_deg = 0.0;   // geodetic, [-90, 90]
  double longitude_deg = 0.0;  // (-180, 180]
  double altitude_km = 0.0;    // above the ellipsoid, along its normal
  bool sunlit = false;         // outside the Earth's umbra (in_umbra)
};

// Where `satellite` stands over the ellipsoid; the Sun in the same Earth-fixed frame.
SubPoint sub_point_of(const EarthFixed& satellite, const Vec3& sun_earth_fixed_km);

// The ground distance from the sub-point to the circle where the satellite stands on the
// horizon, on a sphere of footprint_sphere_radius_km: R·arccos(R / (R + h)). Zero for a
// height of zero or below (nothing to see from).
double footprint_radius_km(double altitude_km);

// The place on the ellipsoid with the Sun in its zenith.
struct GroundPoint {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
};
GroundPoint sub_solar_point(const Vec3& sun_earth_fixed_km);

// One prepared satellite's sub-point at `jd`, the Earth's turn and the Sun already known
// there; empty when it has no propagator or the model cannot reach `jd`. No allocation.
std::optional<SubPoint> sub_point_at(const PreparedSatellite& satellite, const EarthRotation& turn,
                                     const Vec3& sun_earth_fixed_km, double jd);

// One orbit in minutes, from the element set's mean motion.
double orbital_period_min(const ElementSet& elements);

struct GroundTrackPoint {
  long step = 0;  // whole steps from the asked instant (negative before it)
  double jd = 0.0;
  SubPoint where;
};

struct GroundTrack {
  SubPoint now;
  double speed_km_s = 0.0;  // in the inertial frame: the orbital speed
  double footprint_radius_km = 0.0;
  std::vector<GroundTrackPoint> points;  // in time order; instants the model cannot reach left out
};

// The sub-points from `minutes_before` to `minutes_after` around `jd`, every `step_s`
// seconds on a grid through `jd` itself (so `jd` is one of them when both spans are 0 or
// more), and the satellite's state at `jd`. Fails when the element set is refused or `jd` is
// out of the model's reach. `step_s` must be positive.
std::expected<GroundTrack, SatPositionError> ground_track(const ElementSet& elements, double jd,
                                                          double minutes_before,
                                                          double minutes_after, double step_s);

}  // namespace orvane::core
