#pragma once

// The user's choices of what the program may remember, and their JSON form (the API's body and
// the settings file alike). Everything is off by default: with nothing chosen, nothing is
// written anywhere.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/station.hpp"

namespace orvane::app {

inline constexpr std::size_t max_alert_satellites = 20;
inline constexpr std::size_t max_alert_satellite_chars = 100;
inline constexpr int min_alert_minutes_before = 1;
inline constexpr int max_alert_minutes_before = 60;
inline constexpr int default_alert_minutes_before = 5;
inline constexpr double min_alert_tonight_max_mag = -5.0;
inline constexpr double max_alert_tonight_max_mag = 8.0;

struct AlertSettings {
  bool enabled = false;
  // Names or catalogue numbers, as the pass search takes them; trimmed, in the user's order.
  std::vector<std::string> satellites;
  int minutes_before = default_alert_minutes_before;
  bool visible_only = false;
  // Any pass of the coming night brighter than this, whatever the satellite; none: off.
  std::optional<double> tonight_max_mag;
  // Transits of the Sun or the Moon whose centre line passes near the observer.
  bool transits = false;

  bool operator==(const AlertSettings&) const = default;
};

inline constexpr std::size_t max_time_zone_name_bytes = 64;

// The element service's lists the user may choose from, in the order the page shows them.
inline constexpr std::string_view element_groups[] = {
    "visual", "stations", "last-30-days", "starlink", "amateur", "weather", "gnss"};
inline constexpr std::string_view default_element_group = "visual";
inline constexpr std::size_t max_watched_satellites = 200;
inline constexpr std::uint64_t max_catalog_number = 999'999'999;
inline constexpr std::size_t max_elements_file_path_bytes = 4096;

struct Settings {
  bool remember_location = false;
  bool offline_elements = false;
  AlertSettings alerts;
  // The observer's time zone (an IANA name); none: the computer's own. Written to the file
  // only with remember_location on, as it belongs to the remembered place.
  std::optional<std::string> time_zone;
  // Which of element_groups the satellite list is made of, in the user's order, no repeats.
  std::vector<std::string> groups{std::string(default_element_group)};
  // Single satellites asked for by catalogue number, in the user's order, no repeats.
  std::vector<std::uint64_t> watch;
  // A local file of element sets (absolute path); none: the environment's, if any.
  std::optional<std::string> elements_file;
  // The ground station (settings/station.hpp).
  StationSettings station;

  bool operator==(const Settings&) const = default;
};

// True when at least one switch is on: only then does a settings file exist.
bool anything_on(const Settings& settings);

// A complete settings object: every member present, no other member, each of its type and in
// its range. The reason names the member at fault ("alerts.minutes_before",
// "alerts.satellites[3]", an unknown group by name). "time_zone", "groups", "watch",
// "elements_file", "station", "alerts.tonight_max_mag" and "alerts.transits" may be left out, and
// then `base`'s are kept (so a client that does not know them does not reset them); a null time
// zone means the computer's zone, a null file none, a null magnitude no such alert.
// Whether the zone name is in the time zone database is for the caller to check.
std::expected<Settings, std::string> settings_from_json(std::string_view text,
                                                        const Settings& base = {});

// Members in the order of the record, written compactly; "alerts.tonight_max_mag",
// "alerts.transits" and "time_zone" only when set, and the element sources only when they
// differ from the default, so that a reader that predates them still reads the file (and the
// answer) of a user who never chose any.
std::string settings_to_json(const Settings& settings);

}  // namespace orvane::app
