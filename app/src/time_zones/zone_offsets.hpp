#pragma once

// Time zones from the system's database (Debian's tzdata, kept current by its updates),
// through the date library's OS-database flavour: the offsets in force over a span, so the
// page can format times in the observer's zone without trusting its own, older copy.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

// A month of times on the page, plus the planner's reach either way.
inline constexpr std::chrono::days max_zone_span{40};

struct ZoneOffset {
  std::chrono::sys_seconds from_utc;  // in force from here until the next entry
  std::int32_t offset_s = 0;          // local time minus UTC
  std::string abbreviation;           // "CET", "BST", "+05"
};

// The offset in force at `from`, then one entry at every change of offset or abbreviation
// up to and including `to`. The reason (fit for a 400) names an unknown zone, a span that
// runs backwards or longer than max_zone_span, or a database that cannot be read.
std::expected<std::vector<ZoneOffset>, std::string> zone_offsets(std::string_view name,
                                                                 std::chrono::sys_seconds from,
                                                                 std::chrono::sys_seconds to);

bool is_known_time_zone(std::string_view name);

// The computer's own zone (/etc/localtime), or "UTC" when it cannot be told.
std::string computer_time_zone();

}  // namespace orvane::app
