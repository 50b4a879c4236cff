#pragma once

#include <string>

namespace orvane::core {

// The one place on Earth everything is computed for.
struct Observer {
  std::string name;
  double latitude_deg = 0.0;   // geodetic, north positive
  double longitude_deg = 0.0;  // east positive, west negative
  double elevation_m = 0.0;    // above the WGS-84 ellipsoid; only satellites use it
};

inline Observer default_observer() { return Observer{"Atlanta, GA", 33.749, -84.388, 320.0}; }

}  // namespace orvane::core
