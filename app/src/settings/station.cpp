/*
 * Turns the "station" part of the settings from JSON into StationSettings and back. Reading starts
 * from a copy of the caller's base; the readers for the rotator, the rig and the transmitters
 * overwrite the members that are present. The first member that does not pass ends the read with a
 * message carrying its dotted path, and the half-filled copy is dropped, so base stays as it was.
 * Names are checked before values at each level of objects. Writing uses the same member names in
 * a fixed order, so a member added to one side needs its counterpart on the other and in the list
 * of known names.
 */
#include "settings/station.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "json/writer.hpp"
#include "orvane/core/text.hpp"

namespace orvane::app {
namespace {

using Json = nlohmann::json;
using Failure = std::unexpected<std::string>;
using Done = std::expected<void, std::string>;

// `prefix` must end in a dot: with "station.rig." an unknown member is named "station.rig.x", and
// cutting the last character gives "station.rig" for the object itself.
Done only_known(const Json& object, std::string_view prefix,
                std::initializer_list<std::string_view> known) {
  // This has to come before the loop: items() also walks an array, with the indexes as keys, and
  // the message would then complain of a member "0" instead of the wrong type.
  if (!object.is_object())
    return Failure(fmt::format("\"{}\" must be an object", prefix.substr(0, prefix.size() - 1)));
  for (const auto& [key, value] : object.items()) {
    if (std::ranges::find(known, std::string_view(key)) == known.end())
      return Failure(fmt::format("unknown member \"{}{}\"", prefix, key));
  }
  return {};
}

// A null pointer means the member is absent; a member holding JSON null gives a real pointer.
// Callers rely on the difference: absent keeps the old value, null clears it. The pointer looks
// into `object` and must not outlive it.
const Json* find(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An absent member succeeds and leaves `out` alone, which is how a base value survives. Numbers
// and strings such as 1 or "true" are refused, not converted.
Done read_bool(const Json& object, std::string_view prefix, const char* key, bool& out) {
  const Json* v = find(object, key);
  if (!v) return {};
  if (!v->is_boolean()) return Failure(fmt::format("\"{}{}\" must be true or false", prefix, key));
  out = v->get<bool>();
  return {};
}

std::optional<std::int64_t> whole(const Json& v, std::int64_t low, std::int64_t high) {
  double d = 0.0;
  if (v.is_number_integer()) {
    // Compared while still unsigned: 18446744073709551615 read as a signed 64-bit number would
    // become -1, which a negative `low` could let through.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(high))
      return std::nullopt;
    const auto n = v.get<std::int64_t>();
    return n >= low && n <= high ? std::optional(n) : std::nullopt;
  }
  if (!v.is_number_float()) return std::nullopt;
  d = v.get<double>();
  // The range is tested before the cast because converting a double that does not fit the integer
  // type is undefined behaviour.
  if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(low) ||
      d > static_cast<double>(high))
    return std::nullopt;
  return static_cast<std::int64_t>(d);
}

Done read_int(const Json& object, std::string_view prefix, const char* key, int low, int high,
              int& out) {
  const Json* v = find(object, key);
  if (!v) return {};
  const auto n = whole(*v, low, high);
  if (!n)
    return Failure(
        fmt::format("\"{}{}\" must be a whole number from {} to {}", prefix, key, low, high));
  // The narrowing loses nothing, since `low` and `high` are ints themselves.
  out = static_cast<int>(*n);
  return {};
}

// A host name or an address: letters, digits and ".-:" (IPv6 too), nothing a shell or a URL
// would read otherwise.
bool host_text(std::string_view s) {
  // The empty check is needed because all_of is true for an empty text. The limit counts bytes.
  if (s.empty() || s.size() > max_station_host_bytes) return false;
  return std::ranges::all_of(s, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':';
  });
}

// A serial device: a path under /dev/ of plain name characters, no "..". Only such a path may
// be handed to Hamlib, which writes commands to whatever it opens.
bool device_path(std::string_view s) {
  constexpr std::string_view dev = "/dev/";
  // A bare "/dev/" is refused too: at least one character must follow it.
  if (s.size() <= dev.size() || s.size() > 255 || !s.starts_with(dev)) return false;
  // Dots and slashes both pass the character test below, so without this "/dev/../etc/passwd"
  // would get through. A name such as "/dev/a..b" is refused along with it.
  if (s.find("..") != std::string_view::npos) return false;
  return std::ranges::all_of(s, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '-' || c == '_' || c == ':' || c == '+';
  });
}

// Shared by the rotator and the rig. It does not look for unknown members, so the caller runs
// only_known first with its own list. Members are stored as they pass, so after a failure `d` may
// be partly changed and has to be discarded.
Done read_device(const Json& object, std::string_view prefix, DeviceSettings& d) {
  if (auto ok = read_bool(object, prefix, "enabled", d.enabled); !ok) return ok;
  if (const Json* host = find(object, "host")) {
    // The type is tested first because get_ref throws on a value that is not a string.
    if (!host->is_string() || !host_text(host->get_ref<const std::string&>()))
      return Failure(
          fmt::format("\"{}host\" must be a host name or address of 1 to {} letters, "
                      "digits and \".-:\"",
                      prefix, max_station_host_bytes));
    d.host = host->get<std::string>();
  }
  if (auto ok = read_int(object, prefix, "port", 1, 65535, d.port); !ok) return ok;
  if (auto ok = read_int(object, prefix, "model", 1, max_hamlib_model, d.model); !ok) return ok;
  if (const Json* device = find(object, "device")) {
    // Null forgets the stored path, while leaving the member out keeps it.
    if (device->is_null()) {
      d.device.reset();
    } else if (!device->is_string() || !device_path(device->get_ref<const std::string&>())) {
      return Failure(
          fmt::format("\"{}device\" must be null or a serial device path under /dev/ (such as "
                      "/dev/ttyUSB0)",
                      prefix));
    } else {
      d.device = device->get<std::string>();
    }
  }
  return {};
}

Done read_rotator(const Json& object, RotatorSettings& r) {
  constexpr std::string_view p = "station.rotator.";
  if (auto ok = only_known(object, p,
                           {"enabled", "host", "port", "model", "device", "min_step_deg",
                            "azimuth_range", "flip", "park"});
      !ok)
    return ok;
  if (auto ok = read_device(object, p, r.device); !ok) return ok;
  if (const Json* step = find(object, "min_step_deg")) {
    // Anything but a number becomes NaN, which fails both comparisons below. The test is written
    // as a negated "in range" for that reason; `s < 0.1 || s > 10.0` would let NaN pass.
    const double s = step->is_number() ? step->get<double>() : std::nan("");
    if (!(s >= 0.1 && s <= 10.0))
      return Failure("\"station.rotator.min_step_deg\" must be a number from 0.1 to 10");
    r.min_step_deg = s;
  }
  if (const Json* range = find(object, "azimuth_range")) {
    // The text must match an entry of azimuth_ranges exactly. The message spells the entries out,
    // so it has to change with the array.
    if (!range->is_string() ||
        std::ranges::find(azimuth_ranges, std::string_view(range->get_ref<const std::string&>())) ==
            std::end(azimuth_ranges))
      return Failure(
          "\"station.rotator.azimuth_range\" must be \"0-360\", \"-180-180\" or \"0-450\"");
    r.azimuth_range = range->get<std::string>();
  }
  if (auto ok = read_bool(object, p, "flip", r.flip); !ok) return ok;
  if (const Json* park = find(object, "park")) {
    if (park->is_null()) {
      r.park.reset();
      // This leaves the whole function, which works because park is the last member read. A member
      // read after this block would be skipped whenever park is null.
      return {};
    }
    const auto reason =
        "\"station.rotator.park\" must be null or {\"az\": 0 to 360, \"el\": 0 to 90}";
    // Two members, with both names present, leaves no room for a third, so only_known is not
    // needed here.
    if (!park->is_object() || park->size() != 2 || !park->contains("az") || !park->contains("el"))
      return Failure(reason);
    const Json& az = park->at("az");
    const Json& el = park->at("el");
    if (!az.is_number() || !el.is_number()) return Failure(reason);
    const double a = az.get<double>();
    const double e = el.get<double>();
    if (!(a >= 0.0 && a <= 360.0 && e >= 0.0 && e <= 90.0)) return Failure(reason);
    r.park = ParkPosition{a, e};
  }
  return {};
}

// An empty result means either null or a bad value; the caller tells them apart by looking at the
// JSON again.
std::optional<std::int64_t> read_hz(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return whole(v, 1, max_radio_hz);
}

// Here `where` has no trailing dot, unlike the prefix of the other readers. A `min_chars` of 0
// also makes the member optional; anything higher makes it required.
Done read_text(const Json& object, std::string_view where, const char* key, std::size_t min_chars,
               std::size_t max_chars, std::string& out) {
  const Json* v = find(object, key);
  if (!v) {
    if (min_chars == 0) return {};
    return Failure(fmt::format("missing member \"{}.{}\"", where, key));
  }
  const auto reason = fmt::format("\"{}.{}\" must be text of {} to {} characters", where, key,
                                  min_chars, max_chars);
  if (!v->is_string()) return Failure(reason);
  // Trimmed before counting, so a description of nothing but spaces has 0 characters and fails its
  // minimum of 1. The trimmed text is what gets stored.
  const std::string_view text = core::trim_unicode_space(v->get_ref<const std::string&>());
  const std::size_t chars = core::code_point_count(text);
  if (chars < min_chars || chars > max_chars) return Failure(reason);
  // Shown on the page and kept on disk like the observer's name: the same rule.
  if (const auto c = core::first_forbidden_text_character(text))
    return Failure(fmt::format(
        "\"{}.{}\" must not contain control or text-direction characters (found U+{:04X})", where,
        key, static_cast<std::uint32_t>(*c)));
  out = std::string(text);
  return {};
}

std::expected<UserTransmitter, std::string> read_transmitter(const Json& v, std::size_t i) {
  // The index counts from 0, so the third entry is reported as "station.transmitters[2]".
  const std::string where = fmt::format("station.transmitters[{}]", i);
  if (auto ok =
          only_known(v, where + ".", {"description", "downlink_hz", "uplink_hz", "mode", "invert"});
      !ok)
    return Failure(ok.error());
  // Starts from defaults and not from base: an entry that leaves out "invert" gets false, whatever
  // the list held before.
  UserTransmitter t;
  if (auto ok =
          read_text(v, where, "description", 1, max_transmitter_description_chars, t.description);
      !ok)
    return Failure(ok.error());
  if (auto ok = read_text(v, where, "mode", 0, max_transmitter_mode_chars, t.mode); !ok)
    return Failure(ok.error());
  // The pairs hold pointers to the fields of `t`, so writing through `out` fills the transmitter
  // itself.
  for (const auto& [key, out] :
       {std::pair{"downlink_hz", &t.downlink_hz}, std::pair{"uplink_hz", &t.uplink_hz}}) {
    const Json* hz = find(v, key);
    if (!hz) continue;
    *out = read_hz(*hz);
    // Null is a valid way to say "no frequency"; an empty result from any other value is an error.
    if (!hz->is_null() && !*out)
      return Failure(fmt::format("\"{}.{}\" must be null or a whole number of hertz from 1 to {}",
                                 where, key, max_radio_hz));
  }
  if (!t.downlink_hz && !t.uplink_hz)
    return Failure(fmt::format("\"{}\" must have a downlink_hz or an uplink_hz", where));
  if (auto ok = read_bool(v, where + ".", "invert", t.invert); !ok) return Failure(ok.error());
  return t;
}

// Writes into an object the caller has opened and will close. That puts the device members of the
// rotator flat beside min_step_deg, as read_rotator expects them, though the struct nests them.
void write_device_members(json::JsonWriter& w, const DeviceSettings& d) {
  w.member("enabled", d.enabled)
      .member("host", d.host)
      .member("port", d.port)
      .member("model", d.model)
      .member("device", d.device);
}

}  // namespace

std::expected<StationSettings, std::string> station_from_json(const Json& value,
                                                              const StationSettings& base) {
  if (auto ok = only_known(value, "station.", {"enabled", "rotator", "rig", "transmitters"}); !ok)
    return Failure(ok.error());
  // Nested objects merge into this copy: {"rig": {"port": 4540}} changes that port and keeps the
  // rest of the rig.
  StationSettings s = base;
  if (auto ok = read_bool(value, "station.", "enabled", s.enabled); !ok) return Failure(ok.error());
  if (const Json* rotator = find(value, "rotator")) {
    if (auto ok = read_rotator(*rotator, s.rotator); !ok) return Failure(ok.error());
  }
  if (const Json* rig = find(value, "rig")) {
    constexpr std::string_view p = "station.rig.";
    if (auto ok = only_known(*rig, p, {"enabled", "host", "port", "model", "device"}); !ok)
      return Failure(ok.error());
    if (auto ok = read_device(*rig, p, s.rig); !ok) return Failure(ok.error());
  }
  if (const Json* list = find(value, "transmitters")) {
    if (!list->is_array() || list->size() > max_user_transmitters)
      return Failure(fmt::format("\"station.transmitters\" must be an array of at most {} entries",
                                 max_user_transmitters));
    // The list is replaced as a whole, not merged: an empty array removes the transmitters taken
    // from base, and leaving the member out keeps them.
    s.transmitters.clear();
    for (std::size_t i = 0; i < list->size(); ++i) {
      auto t = read_transmitter((*list)[i], i);
      if (!t) return Failure(t.error());
      s.transmitters.push_back(std::move(*t));
    }
  }
  return s;
}

void write_station(json::JsonWriter& w, const StationSettings& s) {
  w.begin_object().member("enabled", s.enabled).key("rotator").begin_object();
  write_device_members(w, s.rotator.device);
  w.member("min_step_deg", s.rotator.min_step_deg)
      .member("azimuth_range", s.rotator.azimuth_range)
      .member("flip", s.rotator.flip)
      .key("park");
  // Written as null when unset, not left out: on reading, a missing park would keep the one in
  // base, while null clears it.
  if (s.rotator.park) {
    w.begin_object().member("az", s.rotator.park->az_deg).member("el", s.rotator.park->el_deg);
    w.end_object();
  } else {
    w.null();
  }
  w.end_object().key("rig").begin_object();
  write_device_members(w, s.rig);
  w.end_object().key("transmitters").begin_array();
  for (const UserTransmitter& t : s.transmitters) {
    w.begin_object()
        .member("description", t.description)
        .member("downlink_hz", t.downlink_hz)
        .member("uplink_hz", t.uplink_hz)
        .member("mode", t.mode)
        .member("invert", t.invert)
        .end_object();
  }
  w.end_array().end_object();
}

}  // namespace orvane::app
