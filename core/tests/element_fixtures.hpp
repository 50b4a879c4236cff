#pragma once

// Element sets shared by the tests and the benchmarks: a low orbit (the ISS), a 12-hour Molniya
// and a geosynchronous one, each read through the real line reader. The one place they are
// written down; tools/ and bench/ scripts in other languages carry the same lines.

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "orvane/core/sat/element_set.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/time.hpp"

namespace orvane::core::fixtures {

// Epoch 2008-09-20T12:25:40.1Z, Julian date 2454730.01782528.
inline constexpr const char* iss_line1 =
    "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927";
inline constexpr const char* iss_line2 =
    "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537";

// The lines are fixed text, so a refusal is a fault of the reader; it throws rather than hand
// on an empty set, which a test (gtest reports the message) or a benchmark would then measure.
inline ElementSet read(std::string_view name, const char* line1, const char* line2) {
  auto e = read_element_set(name, line1, line2);
  if (!e) throw std::runtime_error("fixture element set refused: " + e.error());
  return *e;
}
inline ElementSet read(const char* line1, const char* line2) { return read("test", line1, line2); }

inline ElementSet iss() { return read(iss_line1, iss_line2); }
inline ElementSet molniya() {
  return read("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
              "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656");
}
inline ElementSet geosync() {
  return read("1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
              "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119");
}

// The ISS as an entry of the element list, under `name` (the name line is free text).
inline TleEntry iss_entry(std::string name = "ISS (ZARYA)") {
  ElementSet e = read(name, iss_line1, iss_line2);
  return TleEntry{std::move(name), std::move(e)};
}

// The instant of a Julian date, for tests that fix the clock at a date an oracle or a table
// gives as a Julian date.
inline UtcInstant instant_of_jd(double jd) {
  const double ns = (jd - 2440587.5) * 86400.0 * 1e9;
  return UtcInstant{std::chrono::nanoseconds{std::llround(ns)}};
}

}  // namespace orvane::core::fixtures
