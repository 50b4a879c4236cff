#pragma once

// What a radio needs of a satellite: how far it is and how fast that distance changes, and the
// frequencies to tune so that the Doppler shift is taken out.

#include <cstdint>
#include <expected>
#include <optional>

#include "orvane/core/sat/position.hpp"
#include "orvane/core/units.hpp"

namespace orvane::core {

inline constexpr double speed_of_light_km_s = 299792.458;
// The Earth's rotation as the sidereal angle of gmst_deg advances: its rate per day in
// radians per second.
inline constexpr double earth_rotation_rad_s = 360.98564736629 * deg_to_rad / seconds_per_day;

// The satellite seen from the observer at one instant, with the rate at which the range grows
// (positive: receding).
struct RangeRate {
  double altitude_deg = 0.0;
  double azimuth_deg = 0.0;
  double range_km = 0.0;
  double range_rate_km_s = 0.0;
};

// From the propagator's TEME state: the position and velocity turned by the mean sidereal time
// into the Earth-fixed frame, the velocity less the Earth's rotation (ω × r), against the
// observer's fixed position. Angles as satellite_alt_az gives them, bit for bit.
std::expected<RangeRate, SatPositionError> satellite_range_rate(const sgp4::Propagator& propagator,
                                                                double epoch_jd,
                                                                const ObserverFrame& frame,
                                                                double jd);

// The frequency heard on the ground of a signal sent at `sent_hz`: f·(1 − ṙ/c).
double doppler_heard_hz(double sent_hz, double range_rate_km_s);
// The frequency to send so that the satellite hears `heard_hz`: f / (1 − ṙ/c).
double doppler_send_hz(double heard_hz, double range_rate_km_s);

// A transmitter's frequencies at the satellite, in hertz: a downlink (a beacon, or a linear
// transponder's passband from low to high) and perhaps an uplink (one frequency, or the
// transponder's input passband). For a transponder the uplink follows the downlink inside the
// passband, mirrored when it inverts.
struct RadioLink {
  std::optional<std::int64_t> downlink_low_hz, downlink_high_hz;
  std::optional<std::int64_t> uplink_low_hz, uplink_high_hz;
  bool invert = false;

  bool operator==(const RadioLink&) const = default;
};

// Whether the link has a downlink passband (low < high) rather than one frequency.
bool is_transponder(const RadioLink& link);

// The downlink frequency (at the satellite) a link is used on: `chosen_hz` when given and inside
// the passband (both ends included), else the passband's centre (to the hertz below) or the one
// downlink frequency. None without a downlink, and for a chosen frequency outside the passband
// (or on a link without one).
std::optional<std::int64_t> link_downlink_hz(const RadioLink& link,
                                             std::optional<std::int64_t> chosen_hz);

// The uplink at the satellite that goes with a downlink at the satellite: for a transponder,
// uplink_low + (d − downlink_low), or uplink_high − (d − downlink_low) when it inverts; for a
// single uplink that frequency. None without an uplink.
std::optional<std::int64_t> link_uplink_hz(const RadioLink& link, std::int64_t downlink_hz);

// The frequencies to tune for a link at one range rate, in whole hertz (rounded to nearest).
struct Tuning {
  std::optional<std::int64_t> downlink_hz;          // at the satellite
  std::optional<std::int64_t> downlink_doppler_hz;  // heard minus sent
  std::optional<std::int64_t> downlink_tune_hz;     // what the receiver is tuned to
  std::optional<std::int64_t> uplink_hz;            // at the satellite
  std::optional<std::int64_t> uplink_tune_hz;       // what the transmitter sends
};
Tuning tune_link(const RadioLink& link, std::optional<std::int64_t> chosen_downlink_hz,
                 double range_rate_km_s);

}  // namespace orvane::core
