#pragma once

// Where to point a rotator through a pass, without any device: which way round a pass is flown
// given the rotator's azimuth range and its stop, and what the loop does at each moment.

#include <optional>
#include <span>
#include <string_view>

#include "orvane/core/time.hpp"

namespace orvane::app {

// The azimuths a rotator turns through; its stop lies at the ends.
enum class AzimuthRange { from_0_to_360, from_minus_180_to_180, from_0_to_450 };
std::optional<AzimuthRange> azimuth_range_of(std::string_view text);

enum class PassWay {
  direct,       // inside the range as it is
  overlap,      // through north into the 360-450 overlap
  flip,         // azimuth turned by 180°, elevation over the top (180 − el)
  across_stop,  // none of these: the rotator swings round at its stop mid-pass
};
const char* to_string(PassWay way);

struct PassPlan {
  PassWay way = PassWay::direct;
  double start_az_deg = 0.0;  // the rotator's azimuth at rise
  bool flipped() const { return way == PassWay::flip; }
};

// The plan of a pass sampled from rise to set (azimuths in [0, 360)), `flip` allowed or not.
PassPlan plan_pass(std::span<const core::AltAz> samples, AzimuthRange range, bool flip);

struct RotatorTarget {
  double az_deg = 0.0;
  double el_deg = 0.0;
};

// The command for the satellite at `sky` under `plan`: the azimuth inside the range nearest to
// `previous_az_deg` (the last command; at rise the plan's start), the elevation clamped at 0
// (or over the top when flipped).
RotatorTarget rotator_target(const core::AltAz& sky, const PassPlan& plan, AzimuthRange range,
                             double previous_az_deg);

// What the loop does at one moment.
enum class TrackPhase {
  waiting,         // below the horizon; nothing is sent
  prepositioning,  // within lead_s of rise: the rotator at the rise azimuth, the rig tuned
  tracking,        // above the horizon
  parked,          // after a pass, at the park position
};
inline constexpr double preposition_lead_s = 120.0;

struct PassWindow {
  double rise_jd = 0.0;
  double set_jd = 0.0;
};

TrackPhase track_phase(double now_jd, double altitude_deg, std::optional<PassWindow> next_pass,
                       bool after_a_pass, bool park_set);

// Whether a new rotator command is due: nothing sent yet, or a move of `min_step_deg` or more
// on either axis.
bool rotator_moved(std::optional<RotatorTarget> sent, const RotatorTarget& target,
                   double min_step_deg);

}  // namespace orvane::app
