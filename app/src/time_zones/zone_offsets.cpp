#include "time_zones/zone_offsets.hpp"

#include <date/tz.h>

#include <exception>

namespace orvane::app {
namespace {

// The library throws for an unknown name and for a database it cannot read; both are
// answers here, never exceptions.
std::expected<const date::time_zone*, std::string> locate(std::string_view name) {
  if (name.empty()) return std::unexpected(std::string("the time zone name is empty"));
  // Files beside the zones in the database's folder that name no zone: whatever this computer
  // is set to, and the old default for POSIX strings. A zone kept or shown must be a place.
  if (name == "localtime" || name == "posixrules")
    return std::unexpected("unknown time zone \"" + std::string(name) + "\"");
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    try {
      date::get_tzdb();
    } catch (const std::exception& e) {
      return std::unexpected(std::string("the time zone database cannot be read: ") + e.what());
    }
    return std::unexpected("unknown time zone \"" + std::string(name) + "\"");
  }
}

}  // namespace

std::expected<std::vector<ZoneOffset>, std::string> zone_offsets(std::string_view name,
                                                                 std::chrono::sys_seconds from,
                                                                 std::chrono::sys_seconds to) {
  if (to < from) return std::unexpected(std::string("`to` is before `from`"));
  if (to - from > max_zone_span)
    return std::unexpected("`from` and `to` are more than " +
                           std::to_string(max_zone_span.count()) + " days apart");
  const auto zone = locate(name);
  if (!zone) return std::unexpected(zone.error());
  std::vector<ZoneOffset> out;
  try {
    date::sys_info info = (*zone)->get_info(from);
    out.push_back({from, static_cast<std::int32_t>(info.offset.count()), info.abbrev});
    // Rule changes that leave the offset and the abbreviation as they were are no change
    // to anyone reading a clock.
    while (info.end <= to) {
      const std::chrono::sys_seconds at = info.end;
      info = (*zone)->get_info(at);
      const auto offset = static_cast<std::int32_t>(info.offset.count());
      if (offset != out.back().offset_s || info.abbrev != out.back().abbreviation)
        out.push_back({at, offset, info.abbrev});
    }
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the time zone cannot be read: ") + e.what());
  }
  return out;
}

bool is_known_time_zone(std::string_view name) { return locate(name).has_value(); }

std::string computer_time_zone() {
  try {
    return std::string(date::current_zone()->name());
  } catch (const std::exception&) {
    return "UTC";
  }
}

}  // namespace orvane::app
