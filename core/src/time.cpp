#include "orvane/core/time.hpp"

#include <chrono>
#include <cmath>

namespace orvane::core {

double julian_date_from_unix(long long seconds, long long nanoseconds) {
  return unix_epoch_jd +
         (static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9) / 86400.0;
}

std::expected<double, std::string> julian_date_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) {
    return std::unexpected(std::string("system clock reads before 1970-01-01T00:00:00Z"));
  }
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs);
  return julian_date_from_unix(secs.count(), nanos.count());
}

double normalize_deg(double x) {
  const double r = std::fmod(x, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

double gmst_deg(double jd) {
  const double d = jd - j2000_jd;
  const double t = d / 36525.0;
  const double theta =
      ((280.46061837 + 360.98564736629 * d) + 0.000387933 * t * t) + t * t * t / (-38710000.0);
  return normalize_deg(theta);
}

HorizontalFrame horizontal_frame(const Observer& observer, double jd) {
  const double phi = observer.latitude_deg * deg_to_rad;
  return HorizontalFrame{normalize_deg(gmst_deg(jd) + observer.longitude_deg), std::sin(phi),
                         std::cos(phi)};
}

AltAz to_horizontal(const HorizontalFrame& frame, double ra_deg, double dec_deg) {
  const double h = normalize_deg(frame.lst_deg - ra_deg) * deg_to_rad;  // hour angle, westward
  const double delta = dec_deg * deg_to_rad;
  // Deliberately unclamped: rounding cannot push the argument past 1 for finite input, and NaN
  // must propagate so that the altitude filters drop the object.
  const double altitude =
      std::asin(std::cos(delta) * frame.cos_lat * std::cos(h) + std::sin(delta) * frame.sin_lat);
  // Meeus's azimuth counts from the south; +180 turns it to north through east.
  const double a =
      std::atan2(std::sin(h), std::cos(h) * frame.sin_lat - std::tan(delta) * frame.cos_lat);
  return AltAz{altitude * rad_to_deg, normalize_deg(a * rad_to_deg + 180.0)};
}

AltAz equatorial_to_horizontal(double ra_deg, double dec_deg, const Observer& observer, double jd) {
  return to_horizontal(horizontal_frame(observer, jd), ra_deg, dec_deg);
}

}  // namespace orvane::core
