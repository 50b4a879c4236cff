#pragma once

// A position or direction in three dimensions: the planets' heliocentric places in
// astronomical units, the satellites' and the Sun's in kilometres. The unit and the frame are
// the caller's, as long as all vectors handed to one computation share them.

namespace orvane::core {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

}  // namespace orvane::core
