#include "orvane/core/time.hpp"

#include <chrono>
#include <cmath>

namespace orvane::core {

double julian_date_from_unix(long long seconds, long long nanoseconds) {
  return unix_epoch_jd + (static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9) / 86400.0;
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
  const double theta = ((280.46061837 + 360.98564736629 * d) + 0.000387933 * t * t) + t * t * t / (-38710000.0);
  return normalize_deg(theta);
}

AltAz equatorial_to_horizontal(double ra_deg, double dec_deg, const Observer& observer, double jd) {
  const double lst = normalize_deg(gmst_deg(jd) + observer.longitude_deg);
  const double h = normalize_deg(lst - ra_deg) * deg_to_rad;
  const double phi = observer.latitude_deg * deg_to_rad;
  const double delta = dec_deg * deg_to_rad;
  const double altitude = std::asin(std::cos(delta) * std::cos(phi) * std::cos(h) + std::sin(delta) * std::sin(phi));
  const double a = std::atan2(std::sin(h), std::cos(h) * std::sin(phi) - std::tan(delta) * std::cos(phi));
  return AltAz{altitude * rad_to_deg, normalize_deg(a * rad_to_deg + 180.0)};
}

}  // namespace orvane::core
