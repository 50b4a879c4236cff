/*
 * Finds how fast a satellite nears or leaves an observer and turns that rate into the frequencies
 * a radio has to be set to. satellite_range_rate propagates the orbit and gives the rate in km/s,
 * positive while the distance grows. tune_link takes such a rate together with a link and a wished
 * downlink. It settles the downlink first, because a transponder's uplink is derived from it, and
 * only then applies the Doppler shift to each frequency.
 */
#include "orvane/core/sat/doppler.hpp"

#include <cmath>

namespace orvane::core {
namespace {

std::int64_t whole_hz(double hz) { return static_cast<std::int64_t>(std::llround(hz)); }

}  // namespace

std::expected<RangeRate, SatPositionError> satellite_range_rate(const sgp4::Propagator& propagator,
                                                                double epoch_jd,
                                                                const ObserverFrame& frame,
                                                                double jd) {
  const double minutes = (jd - epoch_jd) * minutes_per_day;
  const auto state = propagator.propagate(minutes);
  if (!state)
    return std::unexpected(
        SatPositionError{SatPositionError::Kind::PropagationFailed, state.error().message});
  const auto& [x, y, z] = state->position_km;
  const auto& [vx, vy, vz] = state->velocity_km_s;
  const double theta = gmst_deg(jd) * deg_to_rad;
  const double sin_t = std::sin(theta);
  const double cos_t = std::cos(theta);
  // Position as satellite_earth_fixed turns it, so the angles agree with the sky's.
  const double ex = cos_t * x + sin_t * y;
  const double ey = -sin_t * x + cos_t * y;
  const double ez = z;
  // The velocity seen in the rotating frame: turned the same way, less ω × r (ω along z).
  const double evx = cos_t * vx + sin_t * vy + earth_rotation_rad_s * ey;
  const double evy = -sin_t * vx + cos_t * vy - earth_rotation_rad_s * ex;
  const double evz = vz;
  // The observer stands still in the rotating frame, so the satellite's velocity there is already
  // the relative one. Its dot product with this line of sight, divided by the range, leaves the
  // part along the line.
  const double dx = ex - frame.x_km;
  const double dy = ey - frame.y_km;
  const double dz = ez - frame.z_km;
  const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
  const AltAz sky = horizon_alt_az(frame, ex, ey, ez);
  return RangeRate{sky.altitude_deg, sky.azimuth_deg, range,
                   (dx * evx + dy * evy + dz * evz) / range};
}

double doppler_heard_hz(double sent_hz, double range_rate_km_s) {
  return sent_hz * (1.0 - range_rate_km_s / speed_of_light_km_s);
}

// Solves doppler_heard_hz for the sent frequency: while the satellite recedes the factor is below
// 1, so the ground has to send higher for heard_hz to arrive.
double doppler_send_hz(double heard_hz, double range_rate_km_s) {
  return heard_hz / (1.0 - range_rate_km_s / speed_of_light_km_s);
}

bool is_transponder(const RadioLink& link) {
  return link.downlink_low_hz && link.downlink_high_hz &&
         *link.downlink_high_hz > *link.downlink_low_hz;
}

std::optional<std::int64_t> link_downlink_hz(const RadioLink& link,
                                             std::optional<std::int64_t> chosen_hz) {
  if (!link.downlink_low_hz) return std::nullopt;
  if (!is_transponder(link)) {
    // A fixed channel has one frequency, so any other choice is refused rather than moved to it.
    if (chosen_hz && *chosen_hz != *link.downlink_low_hz) return std::nullopt;
    return link.downlink_low_hz;
  }
  const std::int64_t low = *link.downlink_low_hz;
  const std::int64_t high = *link.downlink_high_hz;
  if (chosen_hz) {
    if (*chosen_hz < low || *chosen_hz > high) return std::nullopt;
    return chosen_hz;
  }
  // The middle of the passband, rounded down: 100 to 105 gives 102.
  return low + (high - low) / 2;
}

std::optional<std::int64_t> link_uplink_hz(const RadioLink& link, std::int64_t downlink_hz) {
  if (!link.uplink_low_hz) return std::nullopt;
  if (!is_transponder(link)) return link.uplink_low_hz;
  // With a downlink of 100 to 200 and an uplink of 1000 to 1100, a downlink of 130 has offset 30:
  // inverted it pairs with 1070, otherwise with 1030.
  const std::int64_t offset = downlink_hz - *link.downlink_low_hz;
  if (link.invert) {
    // A transponder listed without the top of its input passband inverts about its width.
    const std::int64_t top = link.uplink_high_hz.value_or(
        *link.uplink_low_hz + (*link.downlink_high_hz - *link.downlink_low_hz));
    return top - offset;
  }
  return *link.uplink_low_hz + offset;
}

Tuning tune_link(const RadioLink& link, std::optional<std::int64_t> chosen_downlink_hz,
                 double range_rate_km_s) {
  Tuning t;
  if (link.downlink_low_hz) {
    t.downlink_hz = link_downlink_hz(link, chosen_downlink_hz);
    // A choice the link cannot serve falls back to its default, which exists whenever
    // downlink_low_hz does, so the dereferences below hold.
    if (!t.downlink_hz) t.downlink_hz = link_downlink_hz(link, std::nullopt);
    const double heard = doppler_heard_hz(static_cast<double>(*t.downlink_hz), range_rate_km_s);
    t.downlink_tune_hz = whole_hz(heard);
    t.downlink_doppler_hz = whole_hz(heard - static_cast<double>(*t.downlink_hz));
    t.uplink_hz = link_uplink_hz(link, *t.downlink_hz);
  } else {
    t.uplink_hz = link.uplink_low_hz;
  }
  if (t.uplink_hz)
    t.uplink_tune_hz =
        whole_hz(doppler_send_hz(static_cast<double>(*t.uplink_hz), range_rate_km_s));
  return t;
}

}  // namespace orvane::core
