#include "orvane/sgp4/gravity.hpp"

#include <cmath>

namespace orvane::sgp4 {

// WGS-72: ke derived from GM = 398600.8 km^3/s^2, as the reference test set was computed.
const GravityModel wgs72{6378.135, 60.0 / std::sqrt(6378.135 * 6378.135 * 6378.135 / 398600.8),
                         0.001082616, -0.00000253881, -0.00000165597};

const GravityModel wgs84{6378.137, 0.07436685316871385, 0.00108262998905, -0.00000253215306,
                         -0.00000161098761};

}  // namespace orvane::sgp4
