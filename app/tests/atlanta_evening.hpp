#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "orvane/core/bodies.hpp"
#include "orvane/core/search.hpp"
#include "orvane/core/time.hpp"

namespace orvane::app {

// An instant, within the last day, when the Sun sank through -10 degrees over Atlanta: dark
// enough to see the fixture's low orbiters, which pass overhead in the half hour after their
// epoch, and still light enough up there for them to be sunlit.
inline double atlanta_evening_jd() {
  const core::Observer atlanta = core::default_observer();
  const double now = *core::julian_date_of(std::chrono::system_clock::now());
  const auto above = [&](double jd) {
    const auto sun = core::body_equatorial(core::Body::sun, jd);
    return core::equatorial_to_horizontal(sun.ra_deg, sun.dec_deg, atlanta, jd).altitude_deg + 10.0;
  };
  const auto found = core::search::first_crossing(above, now - 1.0, now, 300.0,
                                                  core::search::Crossing::downward, 1.0);
  EXPECT_TRUE(found);
  return found.value_or(now);
}

}  // namespace orvane::app
