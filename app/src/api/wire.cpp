/*
 * Rounds numbers and derives element-set ages and epoch text for the JSON answers; the overloads
 * taking an element set only pass on its epoch_utc.
 */
#include "api/wire.hpp"

#include <chrono>
#include <cmath>

#include "orvane/core/units.hpp"

namespace orvane::app {

double round_to(double value, double scale) { return std::round(value * scale) / scale; }

double round_azimuth(double azimuth_deg, double scale) {
  const double r = round_to(azimuth_deg, scale);
  // At scale 10, 359.96 rounds to 3600 / 10 = 360 and comes back as 0.
  return r >= 360.0 ? 0.0 : r;
}

std::string format_epoch_utc(const core::ElementSet& elements) {
  return core::format_utc_z(elements.epoch_utc);
}

double element_age_days(const core::ElementSet& elements, double now_jd) {
  return element_age_days(elements.epoch_utc, now_jd);
}

double element_age_days(core::UtcInstant epoch_utc, double now_jd) {
  using namespace std::chrono;
  // Whole days and the rest apart, so the nanoseconds survive the subtraction.
  const auto since_1970 = epoch_utc.time_since_epoch();
  // floor, unlike a truncating cast, keeps the rest between 0 and 1 day for epochs before 1970
  // too.
  const auto whole_days = floor<days>(since_1970);
  const double fraction =
      static_cast<double>((since_1970 - whole_days).count()) / core::nanoseconds_per_day;
  return (now_jd - core::unix_epoch_jd - static_cast<double>(whole_days.count())) - fraction;
}

}  // namespace orvane::app
