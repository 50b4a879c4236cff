// The sky snapshot's satellites screened on the batch propagator's lanes.

#include <cmath>
#include <vector>

#include "orvane/core/sat/ground.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sky.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {
namespace {

// ---- Screening on lanes ----
//
// A satellite is spared the scalar path only when its lane computed, lies more than
// `screened_min_range_km` from the observer, and stands more than `decided_by_scalar_deg` below
// the listing altitude. The lane is the same propagator at the same minutes after the epoch
// (the expression satellite_earth_fixed uses) and differs from the scalar state by well under a
// millimetre (batch.hpp; batch_test holds every lane to 1e-6 km). The Earth's rotation is the
// scalar path's own earth_rotation(jd) through the same earth_fixed_of_teme, and the observer's
// terms the same topocentric, so the two positions relative to the observer differ by that
// millimetre and rounding (parts in 1e16 of at most a few 1e4 km). A point moved by d, seen from
// at least r away, turns by at most asin(d / r), and its altitude by no more: with d under a
// metre (a thousand times the lanes' difference) and r over 10 km that is 1e-4 rad, 0.006 deg,
// far inside the margin. So the scalar altitude is below the listing as well (or the scalar
// propagation fails), and the satellite is not listed. Failed lanes, NaN altitudes and lanes
// close to the observer go to the scalar path, as do deep-space satellites, which are not on
// the lanes at all (the batch would propagate them on the scalar path, and a listed one twice).
constexpr double decided_by_scalar_deg = 0.1;
constexpr double screened_min_range_km = 10.0;

struct ScreenScratch {
  std::vector<double> minutes;
  sgp4::BatchStates states;
};

}  // namespace

SatelliteScreen::SatelliteScreen(std::span<const PreparedSatellite> prepared)
    : entries_(prepared.size()) {
  std::vector<sgp4::Propagator> near_earth;
  near_earth.reserve(prepared.size());
  entry_of_lane_.reserve(prepared.size());
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    const auto& p = prepared[i].propagator;
    if (!p || p->is_deep_space()) continue;
    entry_of_lane_.push_back(i);
    near_earth.push_back(*p);
  }
  if (!near_earth.empty()) lanes_.emplace(near_earth);
}

void SatelliteScreen::screen(std::span<const PreparedSatellite> prepared, const Observer& observer,
                             double jd, std::vector<std::uint8_t>& needs_scalar) const {
  needs_scalar.assign(prepared.size(), 1);
  if (prepared.size() != entries_ || !lanes_) return;
  thread_local ScreenScratch scratch;
  const std::size_t n = entry_of_lane_.size();
  scratch.minutes.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    scratch.minutes[k] = (jd - prepared[entry_of_lane_[k]].epoch_jd) * minutes_per_day;
  lanes_->propagate(scratch.minutes, scratch.states);
  const EarthRotation turn = earth_rotation(jd);
  const ObserverFrame frame = observer_frame(observer);
  // Below the margin: the sine of the altitude (up over range) below the margin's sine, which
  // is the altitude_deg comparison without the arcsine, to rounding (parts in 1e16).
  const double sin_spared =
      std::sin((satellite_min_altitude_deg - decided_by_scalar_deg) * deg_to_rad);
  const sgp4::BatchStates& s = scratch.states;
  for (std::size_t k = 0; k < n; ++k) {
    if (!s.ok(k)) continue;
    const EarthFixed p = earth_fixed_of_teme(turn, s.x_km[k], s.y_km[k], s.z_km[k]);
    const Topocentric t = topocentric(frame, p.x_km, p.y_km, p.z_km);
    const double range_km =
        std::sqrt(t.east_km * t.east_km + t.north_km * t.north_km + t.up_km * t.up_km);
    if (range_km > screened_min_range_km && t.up_km < sin_spared * range_km) {
      needs_scalar[entry_of_lane_[k]] = 0;
    }
  }
}

}  // namespace orvane::core
