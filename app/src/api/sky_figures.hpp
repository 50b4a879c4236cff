#pragma once

// Sky endpoints computed per request for the current observer, at the present or at a
// chosen instant ("utc", see utc_query.hpp); the live snapshot cell is neither read nor
// written.

#include <span>
#include <string>

#include "api/utc_query.hpp"
#include "http/message.hpp"
#include "orvane/core/constellations.hpp"
#include "sky/publisher.hpp"
#include "sky/snapshot.hpp"

namespace orvane::app {

// {"lines":[[alt1,az1,alt2,az2],...],"names":[{"altitude_deg","azimuth_deg","name"}],
//  "timestamp_utc":..}: the figure segments cut at the horizon and the names above it.
std::string constellations_json(const std::vector<core::Constellation>& constellations,
                                const core::Observer& observer, UtcInstant at);

// GET /api/v1/sky/constellations[?utc=...].
Response get_constellations(const Request& request, const ObserverCell& observer,
                            const std::vector<core::Constellation>& constellations,
                            const UtcClock& clock = core::utc_now);

// GET /api/v1/sky/sun[?utc=...]: {"altitude_deg","azimuth_deg","timestamp_utc"}, the Sun
// wherever it stands (the snapshot lists it only above -2 degrees, which cannot tell
// twilight from night).
Response get_sun(const Request& request, const ObserverCell& observer,
                 const UtcClock& clock = core::utc_now);

}  // namespace orvane::app
