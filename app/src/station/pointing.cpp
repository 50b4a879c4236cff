/*
 * Works out how a rotator with a limited azimuth range can follow a pass, by plain calculation on
 * its arguments with no state kept. plan_pass joins the sampled azimuths into one continuous path
 * and looks for whole turns that fit it into the range, trying the plain turn, then the overlap,
 * then the flip. rotator_target then turns each sky position into a command, staying close to the
 * previous azimuth so that the rotator keeps to the planned turn. track_phase and rotator_moved
 * decide what to do at a moment and whether a command is worth sending.
 */
#include "station/pointing.hpp"

#include <cmath>
#include <vector>

#include "orvane/core/units.hpp"

namespace orvane::app {
namespace {

struct Bounds {
  double low, high;
};

Bounds bounds_of(AzimuthRange range) {
  switch (range) {
    case AzimuthRange::from_minus_180_to_180:
      return {-180.0, 180.0};
    case AzimuthRange::from_0_to_450:
      return {0.0, 450.0};
    case AzimuthRange::from_0_to_360:
      break;
  }
  return {0.0, 360.0};
}

// The azimuths followed continuously: each step of less than half a turn.
std::vector<double> unwrapped(std::span<const core::AltAz> samples, bool flipped) {
  std::vector<double> out;
  out.reserve(samples.size());
  for (const core::AltAz& s : samples) {
    // Flipped, an azimuth of 350 becomes 530 and wraps to 170.
    double az = flipped ? std::fmod(s.azimuth_deg + 180.0, 360.0) : s.azimuth_deg;
    if (!out.empty()) {
      // remainder gives the shortest signed step: from 350 to 10 it is +20, so the path goes on to
      // 370 instead of falling back by 340.
      const double step = std::remainder(az - out.back(), 360.0);
      az = out.back() + step;
    }
    out.push_back(az);
  }
  return out;
}

// The whole turns that bring the path inside [low, high], fewest first; none when it is wider.
std::optional<double> shift_into(const std::vector<double>& path, Bounds b) {
  // Without samples any range fits, so plan_pass answers direct with a start of 0.
  if (path.empty()) return 0.0;
  double lo = path.front(), hi = path.front();
  for (const double a : path) {
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  // A path from 350 to 370 fits [-180, 180] after one turn back, as -10 to 10, but no shift fits
  // it into [0, 360].
  for (const int turns : {0, 1, -1, 2, -2}) {
    const double shift = 360.0 * turns;
    if (lo + shift >= b.low && hi + shift <= b.high) return shift;
  }
  return std::nullopt;
}

// In [0, 450] an azimuth of 30 can be 30 or 390; with the previous command at 380 the result is
// 390. When no candidate lies in the range the azimuth comes back unchanged.
double nearest_in_range(double az_deg, Bounds b, double previous_az_deg) {
  double best = az_deg;
  bool found = false;
  for (int turns = -2; turns <= 2; ++turns) {
    const double candidate = az_deg + 360.0 * turns;
    if (candidate < b.low || candidate > b.high) continue;
    if (!found || std::abs(candidate - previous_az_deg) < std::abs(best - previous_az_deg))
      best = candidate;
    found = true;
  }
  return best;
}

}  // namespace

std::optional<AzimuthRange> azimuth_range_of(std::string_view text) {
  if (text == "0-360") return AzimuthRange::from_0_to_360;
  if (text == "-180-180") return AzimuthRange::from_minus_180_to_180;
  if (text == "0-450") return AzimuthRange::from_0_to_450;
  return std::nullopt;
}

const char* to_string(PassWay way) {
  switch (way) {
    case PassWay::overlap:
      return "overlap";
    case PassWay::flip:
      return "flip";
    case PassWay::across_stop:
      return "across_stop";
    case PassWay::direct:
      break;
  }
  return "direct";
}

PassPlan plan_pass(std::span<const core::AltAz> samples, AzimuthRange range, bool flip) {
  const Bounds b = bounds_of(range);
  const std::vector<double> path = unwrapped(samples, false);
  // The overlap only when the plain turn does not hold the pass.
  if (const auto plain = shift_into(path, {b.low, std::min(b.high, b.low + 360.0)}))
    return {PassWay::direct, path.empty() ? 0.0 : path.front() + *plain};
  // An empty path has already returned as direct, so front() is valid from here on. In the two
  // 360° ranges b equals the interval just tried, so only the 0-450 range can succeed here.
  if (const auto wide = shift_into(path, b)) return {PassWay::overlap, path.front() + *wide};
  if (flip) {
    const std::vector<double> flipped = unwrapped(samples, true);
    if (const auto shift = shift_into(flipped, {b.low, std::min(b.high, b.low + 360.0)}))
      return {PassWay::flip, flipped.front() + *shift};
  }
  // Measured from the low end, the lowest equivalent in the range is taken: 30 rather than 390 in
  // [0, 450].
  return {PassWay::across_stop, nearest_in_range(path.front(), b, b.low)};
}

RotatorTarget rotator_target(const core::AltAz& sky, const PassPlan& plan, AzimuthRange range,
                             double previous_az_deg) {
  const Bounds b = bounds_of(range);
  // The clamp comes before the flip, so a satellite below the horizon gives 0, or 180 when
  // flipped; an altitude of 30 flips to 150.
  const double el = std::max(sky.altitude_deg, 0.0);
  if (plan.flipped()) {
    const double az = std::fmod(sky.azimuth_deg + 180.0, 360.0);
    return {nearest_in_range(az, b, previous_az_deg), 180.0 - el};
  }
  return {nearest_in_range(sky.azimuth_deg, b, previous_az_deg), el};
}

TrackPhase track_phase(double now_jd, double altitude_deg, std::optional<PassWindow> next_pass,
                       bool after_a_pass, bool park_set) {
  // The order decides: being above the horizon wins over the predicted times, and a rise close
  // ahead wins over parking.
  if (altitude_deg >= 0.0) return TrackPhase::tracking;
  if (next_pass && now_jd >= next_pass->rise_jd - preposition_lead_s / core::seconds_per_day &&
      now_jd <= next_pass->set_jd)
    return TrackPhase::prepositioning;
  if (after_a_pass && park_set) return TrackPhase::parked;
  return TrackPhase::waiting;
}

bool rotator_moved(std::optional<RotatorTarget> sent, const RotatorTarget& target,
                   double min_step_deg) {
  if (!sent) return true;
  // The azimuths are compared as they stand, without wrapping: 359 to 1 counts as 358, since
  // within the range that is a real turn.
  return std::abs(sent->az_deg - target.az_deg) >= min_step_deg ||
         std::abs(sent->el_deg - target.el_deg) >= min_step_deg;
}

}  // namespace orvane::app
