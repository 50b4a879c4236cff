/*
 * Turns JSON text into a checked settings record and back. Reading takes the optional members out
 * of the parsed document one by one, starting each from the caller's base, and then holds what
 * remains to an exact list of required members. The helpers each check one value and return either
 * it or a sentence naming the member at fault, and the first such sentence ends the read, so no
 * half-filled record gets out. Writing leaves out later members that are at their default, which
 * the reader accepts because those are the ones it treats as optional.
 */
#include "settings/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "orvane/core/text.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;
using Failure = std::unexpected<std::string>;

// Unknown members are refused rather than dropped: a misspelt switch would otherwise be
// silently off.
std::expected<void, std::string> only_members(const Json& object, std::string_view prefix,
                                              std::initializer_list<std::string_view> known) {
  // Unknown names are reported before missing ones, so a misspelt required member is named as it
  // was typed. A null value counts as present here and is left to the type checks.
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (const auto k : known) found = found || key == k;
    if (!found) return Failure(fmt::format("unknown member \"{}{}\"", prefix, key));
  }
  for (const auto k : known) {
    if (!object.contains(std::string(k)))
      return Failure(fmt::format("missing member \"{}{}\"", prefix, k));
  }
  return {};
}

// at() throws when the key is absent, so only_members must have accepted the object with this key
// first.
std::expected<bool, std::string> boolean(const Json& object, std::string_view prefix,
                                         const char* key) {
  const Json& v = object.at(key);
  if (!v.is_boolean()) return Failure(fmt::format("\"{}{}\" must be true or false", prefix, key));
  return v.get<bool>();
}

// JSON has one kind of number: 5.0 is as whole as 5 (a page's number field may well send it
// so). Non-finite values and fractions are not whole; a magnitude past any limit we set is
// clamped, which keeps it out of range.
std::optional<std::int64_t> whole_number(const Json& v) {
  if (v.is_number_integer()) {
    // Values above the int64_t range would turn negative in the conversion below, so large
    // unsigned ones are cut first. The cut value 1'000'000'000 is still above the largest limit
    // used here, max_catalog_number (999'999'999), so it is refused by the range checks.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > 1'000'000'000) return 1'000'000'000;
    return v.get<std::int64_t>();
  }
  if (!v.is_number_float()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // The clamp must come before the cast, as converting a double outside the range of int64_t is
  // undefined. 1e300 becomes 1'000'000'000, while 5.0 passes through as 5.
  return static_cast<std::int64_t>(std::clamp(d, -1e9, 1e9));
}

// The alerts added after the first settings files: each optional, `base`'s kept when absent.
// They are taken out of `object`, so the strict member check sees the original record.
std::expected<void, std::string> take_added_alerts(Json& object, const AlertSettings& base,
                                                   AlertSettings& alerts) {
  alerts.tonight_max_mag = base.tonight_max_mag;
  alerts.transits = base.transits;
  if (const auto mag = object.find("tonight_max_mag"); mag != object.end()) {
    if (mag->is_null()) {
      alerts.tonight_max_mag.reset();
    } else {
      // Anything but a number becomes NaN, for which both comparisons are false. The negated range
      // test therefore refuses a string and a number such as 8.5 with the same message; writing it
      // as m < min || m > max would let NaN through.
      const double m = mag->is_number() ? mag->get<double>() : std::nan("");
      if (!(m >= min_alert_tonight_max_mag && m <= max_alert_tonight_max_mag))
        return Failure(
            fmt::format("\"alerts.tonight_max_mag\" must be null or a number from {} to {}",
                        min_alert_tonight_max_mag, max_alert_tonight_max_mag));
      alerts.tonight_max_mag = m;
    }
    // Erasing ends the life of the value mag points to, so it comes after the last use.
    object.erase("tonight_max_mag");
  }
  if (const auto transits = object.find("transits"); transits != object.end()) {
    if (!transits->is_boolean()) return Failure("\"alerts.transits\" must be true or false");
    alerts.transits = transits->get<bool>();
    object.erase("transits");
  }
  return {};
}

// The object is taken by value because take_added_alerts erases members from it, and the caller's
// document stays whole. Only the two added members can come from base; the other four must be in
// the object, so an alerts object without "satellites" is refused rather than filled in.
std::expected<AlertSettings, std::string> alerts_from_json(Json object, const AlertSettings& base) {
  constexpr std::string_view p = "alerts.";
  if (!object.is_object()) return Failure("\"alerts\" must be an object");
  AlertSettings alerts;
  if (auto added = take_added_alerts(object, base, alerts); !added) return Failure(added.error());
  if (auto ok =
          only_members(object, p, {"enabled", "satellites", "minutes_before", "visible_only"});
      !ok)
    return Failure(ok.error());

  auto enabled = boolean(object, p, "enabled");
  if (!enabled) return Failure(enabled.error());
  alerts.enabled = *enabled;

  const Json& sats = object.at("satellites");
  if (!sats.is_array()) return Failure("\"alerts.satellites\" must be an array of strings");
  if (sats.size() > max_alert_satellites)
    return Failure(
        fmt::format("\"alerts.satellites\" must hold at most {} entries", max_alert_satellites));
  for (std::size_t i = 0; i < sats.size(); ++i) {
    if (!sats[i].is_string())
      return Failure(fmt::format("\"alerts.satellites[{}]\" must be a string", i));
    const std::string_view name = core::trim_unicode_space(sats[i].get_ref<const std::string&>());
    // Counted after trimming, so a name of spaces alone has length 0 and is refused. The limit is
    // in code points, not bytes: "é" counts once although UTF-8 stores it in two.
    const std::size_t chars = core::code_point_count(name);
    if (chars < 1 || chars > max_alert_satellite_chars)
      return Failure(fmt::format("\"alerts.satellites[{}]\" must have 1 to {} characters", i,
                                 max_alert_satellite_chars));
    // Kept on disk and shown on the page like the observer's name, so the same rule.
    if (const auto c = core::first_forbidden_text_character(name))
      return Failure(fmt::format(
          "\"alerts.satellites[{}]\" must not contain control or text-direction characters "
          "(found U+{:04X})",
          i, static_cast<std::uint32_t>(*c)));
    // name is a view into the JSON object, which ends with this function, so the list stores its
    // own copy. Repeated names are accepted here, unlike in groups and watch.
    alerts.satellites.emplace_back(name);
  }

  const Json& minutes = object.at("minutes_before");
  const auto minutes_reason =
      fmt::format("\"alerts.minutes_before\" must be a whole number from {} to {}",
                  min_alert_minutes_before, max_alert_minutes_before);
  const auto m = whole_number(minutes);
  // The range is checked on the 64-bit value before it is narrowed to int. 10 and 10.0 both give
  // 10, while 10.5, 0 and 61 are refused.
  if (!m || *m < min_alert_minutes_before || *m > max_alert_minutes_before)
    return Failure(minutes_reason);
  alerts.minutes_before = static_cast<int>(*m);

  auto visible_only = boolean(object, p, "visible_only");
  if (!visible_only) return Failure(visible_only.error());
  alerts.visible_only = *visible_only;
  return alerts;
}

std::expected<std::vector<std::string>, std::string> groups_from_json(const Json& v) {
  if (!v.is_array() || v.empty())
    return Failure("\"groups\" must be an array of one or more group names");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_string()) return Failure(fmt::format("\"groups[{}]\" must be a string", i));
    const std::string& name = v[i].get_ref<const std::string&>();
    if (std::ranges::find(element_groups, std::string_view(name)) == std::end(element_groups)) {
      // Only the listed names reach a query; shown as JSON so odd bytes stay readable.
      return Failure(
          fmt::format("unknown group {} in \"groups\" (known: visual, stations, "
                      "last-30-days, starlink, amateur, weather, gnss)",
                      Json(name).dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    // Together with the check against the known names this also bounds the length: there are seven
    // names, so an eighth entry is bound to be unknown or a repeat.
    if (std::ranges::find(out, name) != out.end())
      return Failure(fmt::format("group \"{}\" appears twice in \"groups\"", name));
    out.push_back(name);
  }
  return out;
}

std::expected<std::vector<std::uint64_t>, std::string> watch_from_json(const Json& v) {
  if (!v.is_array()) return Failure("\"watch\" must be an array of catalogue numbers");
  // Checked before the loop, which searches all earlier entries for each new one; the cap keeps
  // that search small. An empty array is valid and clears the list, whereas groups needs at least
  // one entry.
  if (v.size() > max_watched_satellites)
    return Failure(
        fmt::format("\"watch\" must hold at most {} catalogue numbers", max_watched_satellites));
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto n = whole_number(v[i]);
    if (!n || *n < 1 || static_cast<std::uint64_t>(*n) > max_catalog_number)
      return Failure(fmt::format("\"watch[{}]\" must be a catalogue number from 1 to {}", i,
                                 max_catalog_number));
    const auto number = static_cast<std::uint64_t>(*n);
    // Compared after conversion, so 5 and 5.0 count as the same number.
    if (std::ranges::find(out, number) != out.end())
      return Failure(fmt::format("catalogue number {} appears twice in \"watch\"", number));
    out.push_back(number);
  }
  return out;
}

std::expected<std::optional<std::string>, std::string> elements_file_from_json(const Json& v) {
  if (v.is_null()) return std::optional<std::string>();
  const auto reason = fmt::format(
      "\"elements_file\" must be null or an absolute path of at most {} bytes without control "
      "characters",
      max_elements_file_path_bytes);
  if (!v.is_string()) return Failure(reason);
  const std::string& path = v.get_ref<const std::string&>();
  if (path.empty() || path.front() != '/' || path.size() > max_elements_file_path_bytes)
    return Failure(reason);
  for (const char c : path) {
    // Plain char may be signed, and the bytes of non-ASCII UTF-8 letters would then be negative
    // and fall below 0x20. The cast keeps such paths valid.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Failure(reason);
  }
  return std::optional<std::string>(path);
}

// Only the single default group counts as default; the same group beside another one makes the
// list worth writing.
bool default_groups(const std::vector<std::string>& groups) {
  return groups.size() == 1 && groups.front() == default_element_group;
}

}  // namespace

// The magnitude limit counts by being set, not by its value, since 0.0 is a valid limit. It and
// transits count even when alerts.enabled is false.
bool anything_on(const Settings& s) {
  return s.remember_location || s.offline_elements || s.alerts.enabled ||
         s.alerts.tonight_max_mag.has_value() || s.alerts.transits;
}

// Each optional member is read into a local that starts as base's value, then erased, so the
// member check below sees only the required three. For example, with "watch": [5] and no "groups",
// the result has watch 5 and base's groups. A new optional member needs the same find, read and
// erase steps before that check, or it is refused as unknown.
std::expected<Settings, std::string> settings_from_json(std::string_view text,
                                                        const Settings& base) {
  auto document = json::read_document(text);
  if (!document) return Failure(std::move(document.error()));
  Json doc = std::move(*document);
  if (!doc.is_object()) return Failure("the body must be a JSON object");
  std::optional<std::string> time_zone = base.time_zone;
  if (const auto zone = doc.find("time_zone"); zone != doc.end()) {
    const auto reason = fmt::format(
        "\"time_zone\" must be null or a time zone name of 1 to {} letters, digits and \"/_+-\"",
        max_time_zone_name_bytes);
    if (zone->is_null()) {
      time_zone.reset();
    } else if (!zone->is_string()) {
      return Failure(reason);
    } else {
      const std::string& name = zone->get_ref<const std::string&>();
      if (name.empty() || name.size() > max_time_zone_name_bytes) return Failure(reason);
      for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '+' || c == '-';
        if (!ok) return Failure(reason);
      }
      // This copies the text; name refers into doc and dangles after the erase below.
      time_zone = name;
    }
    doc.erase("time_zone");
  }
  std::vector<std::string> groups = base.groups;
  if (const auto v = doc.find("groups"); v != doc.end()) {
    auto read = groups_from_json(*v);
    if (!read) return Failure(read.error());
    groups = std::move(*read);
    doc.erase("groups");
  }
  std::vector<std::uint64_t> watch = base.watch;
  if (const auto v = doc.find("watch"); v != doc.end()) {
    auto read = watch_from_json(*v);
    if (!read) return Failure(read.error());
    watch = std::move(*read);
    doc.erase("watch");
  }
  std::optional<std::string> elements_file = base.elements_file;
  if (const auto v = doc.find("elements_file"); v != doc.end()) {
    auto read = elements_file_from_json(*v);
    if (!read) return Failure(read.error());
    elements_file = std::move(*read);
    doc.erase("elements_file");
  }
  StationSettings station = base.station;
  if (const auto v = doc.find("station"); v != doc.end()) {
    auto read = station_from_json(*v, base.station);
    if (!read) return Failure(read.error());
    station = std::move(*read);
    doc.erase("station");
  }
  // From here on the three required members are known to exist, which the at() calls below and in
  // boolean() rely on.
  if (auto ok = only_members(doc, "", {"remember_location", "offline_elements", "alerts"}); !ok)
    return Failure(ok.error());

  Settings s;
  auto remember = boolean(doc, "", "remember_location");
  if (!remember) return Failure(remember.error());
  s.remember_location = *remember;
  auto offline = boolean(doc, "", "offline_elements");
  if (!offline) return Failure(offline.error());
  s.offline_elements = *offline;
  auto alerts = alerts_from_json(doc.at("alerts"), base.alerts);
  if (!alerts) return Failure(alerts.error());
  s.alerts = std::move(*alerts);
  s.time_zone = std::move(time_zone);
  s.groups = std::move(groups);
  s.watch = std::move(watch);
  s.elements_file = std::move(elements_file);
  s.station = std::move(station);
  return s;
}

// A member left out here takes base's value when read back, so the text restores the same record
// only against a base with defaults in those places. With no time zone set and a base that has
// one, reading returns the base's zone. time_zone is written whenever it is set, without a look at
// remember_location, so a caller that must not store it has to clear it first.
std::string settings_to_json(const Settings& s) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("remember_location", s.remember_location)
      .member("offline_elements", s.offline_elements)
      .key("alerts")
      .begin_object()
      .member("enabled", s.alerts.enabled)
      .key("satellites")
      .begin_array();
  for (const auto& name : s.alerts.satellites) w.value(name);
  w.end_array()
      .member("minutes_before", s.alerts.minutes_before)
      .member("visible_only", s.alerts.visible_only);
  // Tests whether a limit is set, so 0.0 is written too. When it is none the member is absent, not
  // null.
  if (s.alerts.tonight_max_mag) w.member("tonight_max_mag", *s.alerts.tonight_max_mag);
  if (s.alerts.transits) w.member("transits", true);
  w.end_object();
  if (s.time_zone) w.member("time_zone", *s.time_zone);
  if (!default_groups(s.groups)) {
    w.key("groups").begin_array();
    for (const auto& g : s.groups) w.value(g);
    w.end_array();
  }
  if (!s.watch.empty()) {
    w.key("watch").begin_array();
    for (const auto n : s.watch) w.value(n);
    w.end_array();
  }
  if (s.elements_file) w.member("elements_file", *s.elements_file);
  // Compared as a whole with a default station: one differing field is enough to have the station
  // written.
  if (s.station != StationSettings{}) {
    w.key("station");
    write_station(w, s.station);
  }
  w.end_object();
  return out;
}

}  // namespace orvane::app
