#pragma once

// The user's choices of what the program may remember, and their JSON form (the API's body and
// the settings file alike). Everything is off by default: with nothing chosen, nothing is
// written anywhere.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

inline constexpr std::size_t max_alert_satellites = 20;
inline constexpr std::size_t max_alert_satellite_chars = 100;
inline constexpr int min_alert_minutes_before = 1;
inline constexpr int max_alert_minutes_before = 60;
inline constexpr int default_alert_minutes_before = 5;

struct AlertSettings {
  bool enabled = false;
  // Names or catalogue numbers, as the pass search takes them; trimmed, in the user's order.
  std::vector<std::string> satellites;
  int minutes_before = default_alert_minutes_before;
  bool visible_only = false;

  bool operator==(const AlertSettings&) const = default;
};

struct Settings {
  bool remember_location = false;
  bool offline_elements = false;
  AlertSettings alerts;

  bool operator==(const Settings&) const = default;
};

// True when at least one switch is on: only then does a settings file exist.
bool anything_on(const Settings& settings);

// A complete settings object: every member present, no other member, each of its type and in
// its range. The reason names the member at fault ("alerts.minutes_before",
// "alerts.satellites[3]").
std::expected<Settings, std::string> settings_from_json(std::string_view text);

// Members in the order of the record, written compactly.
std::string settings_to_json(const Settings& settings);

}  // namespace orvane::app
