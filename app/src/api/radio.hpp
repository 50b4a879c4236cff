#pragma once

// The ground station's endpoints.
//
// GET /api/v1/radio/:name (optional `utc`): where the satellite is and the frequencies of each of
// its transmitters corrected for Doppler, in whole hertz (null where a transmitter has none).
//
// PUT /api/v1/track {"name", "transmitter_uuid" (or null), "downlink_hz" (optional, inside a
// transponder's passband)} starts following a satellite; DELETE /api/v1/track stops; GET
// /api/v1/track says how it goes (station/tracker.hpp).

#include <boost/asio/awaitable.hpp>
#include <string>

#include "api/app_state.hpp"
#include "api/utc_query.hpp"
#include "http/message.hpp"
#include "orvane/core/sat/doppler.hpp"
#include "station/tracker.hpp"

namespace orvane::app {

// The radio answer of one satellite at `at` (fields in the order above), from its entry.
std::string radio_json(const core::TleEntry& satellite, const core::Observer& observer,
                       UtcInstant at, const core::RangeRate& where,
                       const std::vector<Transmitter>& transmitters);

std::string track_status_json(const TrackStatus& status);

net::awaitable<Response> get_radio(const Request& request, AppState state);
net::awaitable<Response> put_track(const Request& request, AppState state);
Response delete_track(const Request& request, const AppState& state);
Response get_track(const Request& request, const AppState& state);

}  // namespace orvane::app
