#pragma once

// The ground station's part of the settings ("station"): the rotator and the radio Hamlib
// drives, and the user's own transmitters. Off by default; a settings document that names none
// of it is written without the member.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::json {
class JsonWriter;
}

namespace orvane::app {

// Hamlib's network models: rotctld's and rigctld's clients.
inline constexpr int hamlib_net_rotator_model = 2;
inline constexpr int hamlib_net_rig_model = 2;
inline constexpr int default_rotator_port = 4533;
inline constexpr int default_rig_port = 4532;
inline constexpr int max_hamlib_model = 99'999;
inline constexpr std::size_t max_station_host_bytes = 253;
inline constexpr std::size_t max_user_transmitters = 50;
inline constexpr std::size_t max_transmitter_description_chars = 100;
inline constexpr std::size_t max_transmitter_mode_chars = 20;
inline constexpr std::int64_t max_radio_hz = 300'000'000'000;  // 300 GHz

// One device Hamlib speaks to: by default its network model, to the daemon at host:port; any
// other model number with the serial device it hangs on.
struct DeviceSettings {
  bool enabled = false;
  std::string host = "127.0.0.1";
  int port = 0;
  int model = 0;
  std::optional<std::string> device;

  bool operator==(const DeviceSettings&) const = default;
};

struct ParkPosition {
  double az_deg = 0.0;
  double el_deg = 0.0;
  bool operator==(const ParkPosition&) const = default;
};

// Which azimuths the rotator turns through, its stop lying at the ends.
inline constexpr std::string_view azimuth_ranges[] = {"0-360", "-180-180", "0-450"};

struct RotatorSettings {
  DeviceSettings device{false, "127.0.0.1", default_rotator_port, hamlib_net_rotator_model, {}};
  double min_step_deg = 1.0;
  std::string azimuth_range{"0-360"};
  // Elevation through 90° to 180° (the antenna over the top) for a pass across the stop.
  bool flip = false;
  std::optional<ParkPosition> park;

  bool operator==(const RotatorSettings&) const = default;
};

// A transmitter the user lists for themselves, before the downloaded ones.
struct UserTransmitter {
  std::string description;
  std::optional<std::int64_t> downlink_hz;
  std::optional<std::int64_t> uplink_hz;
  std::string mode;
  bool invert = false;

  bool operator==(const UserTransmitter&) const = default;
};

struct StationSettings {
  // The station is on: the transmitter list is downloaded, and tracking may drive the devices
  // that are enabled.
  bool enabled = false;
  RotatorSettings rotator;
  DeviceSettings rig{false, "127.0.0.1", default_rig_port, hamlib_net_rig_model, {}};
  std::vector<UserTransmitter> transmitters;

  bool operator==(const StationSettings&) const = default;
};

// The "station" member: every member optional (its default, or `base`'s for a member left
// out), none other; the reason names the member at fault ("station.rotator.port").
std::expected<StationSettings, std::string> station_from_json(const nlohmann::json& value,
                                                              const StationSettings& base);

// Every member, in the order of the record.
void write_station(json::JsonWriter& w, const StationSettings& station);

}  // namespace orvane::app
