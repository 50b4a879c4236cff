#pragma once

namespace orvane::sgp4 {

// Earth gravity constants of the orbit model: data, chosen per propagator.
struct GravityModel {
  double radius_km;  // equatorial radius
  double xke;        // sqrt(GM) in earth radii^1.5 per minute
  double j2;
  double j3;
  double j4;
};

extern const GravityModel wgs72;
extern const GravityModel wgs84;

}  // namespace orvane::sgp4
