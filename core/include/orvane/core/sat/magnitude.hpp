#pragma once

#include <optional>

#include "orvane/core/sat/shadow.hpp"

namespace orvane::core {

// Phase angle at the satellite, in degrees (0 = fully lit as seen): the angle between the
// directions from the satellite to the Sun and to the observer. Vectors in km, one frame.
double phase_angle_deg(const Vec3& satellite_km, const Vec3& sun_km, const Vec3& observer_km);

// Apparent magnitude of a satellite whose standard magnitude (at 1000 km, half lit) is
// `standard_magnitude`, seen `range_km` away at the given phase angle, taking it for a
// diffusely reflecting sphere. Nothing when the phase term is not positive (seen from straight
// behind) or the range is not positive.
std::optional<double> apparent_magnitude(double standard_magnitude, double range_km,
                                         double phase_angle_deg);

}  // namespace orvane::core
