#include "orvane/core/constellations.hpp"

#include <cmath>

#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

struct Unit {
  double x, y, z;  // x north, y east, z up
};

Unit unit_of(const AltAz& p) {
  const double alt = p.altitude_deg * deg_to_rad;
  const double az = p.azimuth_deg * deg_to_rad;
  return {std::cos(alt) * std::cos(az), std::cos(alt) * std::sin(az), std::sin(alt)};
}

bool finite(const AltAz& p) {
  return std::isfinite(p.altitude_deg) && std::isfinite(p.azimuth_deg);
}

}  // namespace

AltAz horizon_crossing(const AltAz& a, const AltAz& b) {
  // The chord from a to b crosses the horizon plane at the fraction t; the great-circle
  // point there is that chord point pushed out to the sphere, which keeps its direction in
  // the plane. So only the azimuth needs working out.
  const Unit u = unit_of(a);
  const Unit v = unit_of(b);
  const double t = u.z / (u.z - v.z);
  const double x = u.x + t * (v.x - u.x);
  const double y = u.y + t * (v.y - u.y);
  return {0.0, normalize_deg(std::atan2(y, x) * rad_to_deg)};
}

ConstellationSky constellations_in_sky(const std::vector<Constellation>& constellations,
                                       const Observer& observer, double jd) {
  const HorizontalFrame frame = horizontal_frame(observer, jd);
  ConstellationSky sky;
  std::vector<AltAz> line;
  for (const Constellation& c : constellations) {
    for (const std::vector<RaDec>& vertices : c.lines) {
      line.clear();
      for (const RaDec& v : vertices) line.push_back(to_horizontal(frame, v.ra_deg, v.dec_deg));
      for (std::size_t i = 1; i < line.size(); ++i) {
        const AltAz& a = line[i - 1];
        const AltAz& b = line[i];
        if (!finite(a) || !finite(b)) continue;
        const bool a_up = a.altitude_deg >= 0.0;
        const bool b_up = b.altitude_deg >= 0.0;
        if (a_up && b_up) {
          sky.segments.push_back({a, b});
        } else if (a_up && a.altitude_deg > 0.0) {
          sky.segments.push_back({a, horizon_crossing(a, b)});
        } else if (b_up && b.altitude_deg > 0.0) {
          sky.segments.push_back({horizon_crossing(b, a), b});
        }
      }
    }
    const AltAz label = to_horizontal(frame, c.label.ra_deg, c.label.dec_deg);
    if (label.altitude_deg > 0.0) sky.names.push_back({c.name, label});
  }
  return sky;
}

}  // namespace orvane::core
