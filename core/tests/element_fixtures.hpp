#pragma once

// Element sets shared by the satellite tests: a low orbit, a 12-hour Molniya and a
// geosynchronous one, each read through the real line reader.

#include <gtest/gtest.h>

#include "orvane/core/sat/element_set.hpp"

namespace orvane::core::fixtures {

inline ElementSet read(const char* line1, const char* line2) {
  auto e = read_element_set("test", line1, line2);
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error());
  return e.value_or(ElementSet{});
}

inline ElementSet iss() {
  return read("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
              "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537");
}
inline ElementSet molniya() {
  return read("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
              "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656");
}
inline ElementSet geosync() {
  return read("1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
              "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119");
}

}  // namespace orvane::core::fixtures
