// TLE text as downloaded, then every element set read from it through the propagator.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvane/core/observer.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/tle_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = orvane::core::parse_tle_text(text);
  const orvane::core::Observer observer = orvane::core::default_observer();
  for (const auto& entry : entries) {
    const double epoch_jd = orvane::core::whole_second_epoch_jd(entry.elements);
    // At the epoch, a day on and a year on: decay and deep space show up only later.
    for (const double days : {0.0, 1.0, 365.0}) {
      (void)orvane::core::satellite_alt_az(entry.elements, observer, epoch_jd + days);
    }
  }
  return 0;
}
