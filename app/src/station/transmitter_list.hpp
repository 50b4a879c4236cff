#pragma once

// The transmitters offered for one satellite: the user's own first (for any satellite), then
// the downloaded ones, those alive and active first.

#include <cstdint>
#include <vector>

#include "elements/transmitters.hpp"
#include "settings/station.hpp"

namespace orvane::app {

std::vector<Transmitter> satellite_transmitters(const StationSettings& station,
                                                const TransmitterTable& table,
                                                std::uint64_t norad_id);

}  // namespace orvane::app
