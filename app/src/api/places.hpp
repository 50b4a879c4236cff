#pragma once

// GET /api/v1/places?q=<text>&limit=<n>: the places whose names match what the user is
// typing, best first (see Gazetteer::search).

#include <cstddef>
#include <span>
#include <string>

#include "http/message.hpp"
#include "places/gazetteer.hpp"

namespace orvane::app {

inline constexpr std::size_t default_places_limit = 10;
inline constexpr std::size_t max_places_limit = 50;

// [{"name":..,"region":..,"country":..,"latitude_deg":..,"longitude_deg":..,"elevation_m":..,
//   "time_zone":..,"population":..},...]
std::string places_json(std::span<const Place* const> places);

// 400 with the reason for a missing, empty or overlong "q" or a "limit" that is not a whole
// number in 1..max_places_limit; 503 when no gazetteer could be loaded at start-up.
Response get_places(const Request& request, const Gazetteer& gazetteer);

}  // namespace orvane::app
