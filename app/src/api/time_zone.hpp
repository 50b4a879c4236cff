#pragma once

// GET /api/v1/time_zone?name=<IANA name>&from=<UTC>&to=<UTC>: the offsets the page formats
// the observer's times with.

#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"
#include "time_zones/zone_offsets.hpp"

namespace orvane::app {

// {"name":..,"offsets":[{"from_utc":"2026-10-25T01:00:00Z","offset_s":0,"abbreviation":"GMT"},..]}
std::string time_zone_json(std::string_view name, const std::vector<ZoneOffset>& offsets);

// All three parameters are required, each once; "from" and "to" are UTC instants as the
// "utc" parameter takes them (fractions of a second dropped). 400 with the reason for a
// missing or unreadable one, an unknown zone, or a span backwards or over 40 days.
Response get_time_zone(const Request& request);

}  // namespace orvane::app
