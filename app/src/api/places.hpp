#pragma once

// GET /api/v1/places?q=<text>&limit=<n>: the places whose names match what the user is
// typing, best first (see Gazetteer::search). GET /api/v1/places/nearest?latitude_deg=&
// longitude_deg=: the one place nearest to a point, for coordinates typed by hand.

#include <cstddef>
#include <span>
#include <string>

#include "http/message.hpp"
#include "places/gazetteer.hpp"

namespace orvane::app {

inline constexpr std::size_t default_places_limit = 10;
inline constexpr std::size_t max_places_limit = 50;

// [{"name":..,"region":..,"country":..,"latitude_deg":..,"longitude_deg":..,"elevation_m":..,
//   "time_zone":..,"population":..,"region_name":..},...]; region_name is null where the
// gazetteer names no region.
std::string places_json(std::span<const Place* const> places);

// One place as places_json writes it, then "distance_km".
std::string nearest_place_json(const Gazetteer::Nearest& nearest);

// 400 with the reason for a missing, empty or overlong "q" or a "limit" that is not a whole
// number in 1..max_places_limit; 503 when no gazetteer could be loaded at start-up.
Response get_places(const Request& request, const Gazetteer& gazetteer);

// 400 with the reason for a missing coordinate or one that is not a number within -90..90
// (latitude) or -180..180 (longitude); 503 when no gazetteer could be loaded at start-up.
Response get_nearest_place(const Request& request, const Gazetteer& gazetteer);

}  // namespace orvane::app
