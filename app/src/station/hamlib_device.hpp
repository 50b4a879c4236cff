#pragma once

// A rotator or a radio through Hamlib. Every call blocks (a serial line, a socket to rotctld or
// rigctld), so a device is only ever used from its own DeviceThread; nothing here knows of
// the runtime.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "settings/station.hpp"

namespace orvane::app {

// How long one reply may take before the call fails: a daemon that answers in two seconds is
// as good as gone for a loop that commands once a second.
inline constexpr std::chrono::milliseconds hamlib_reply_timeout{1500};

struct RotatorPosition {
  double az_deg = 0.0;
  double el_deg = 0.0;
};

// Opened on creation; closed and freed on destruction.
class HamlibRotator {
 public:
  static std::expected<std::unique_ptr<HamlibRotator>, std::string> open(
      const DeviceSettings& settings);
  ~HamlibRotator();
  HamlibRotator(const HamlibRotator&) = delete;
  HamlibRotator& operator=(const HamlibRotator&) = delete;

  std::expected<void, std::string> set_position(double az_deg, double el_deg);
  std::expected<RotatorPosition, std::string> position();

 private:
  explicit HamlibRotator(void* handle) : handle_(handle) {}
  void* handle_;  // ROT*, kept out of this header
};

class HamlibRig {
 public:
  static std::expected<std::unique_ptr<HamlibRig>, std::string> open(
      const DeviceSettings& settings);
  ~HamlibRig();
  HamlibRig(const HamlibRig&) = delete;
  HamlibRig& operator=(const HamlibRig&) = delete;

  std::expected<void, std::string> set_frequency(double hz);
  // The transmit frequency of a split pair; split is turned on first, once.
  std::expected<void, std::string> set_split_frequency(double hz);
  std::expected<double, std::string> frequency();

 private:
  explicit HamlibRig(void* handle) : handle_(handle) {}
  void* handle_;  // RIG*
  bool split_on_ = false;
};

// "host:port" for the network models, else the device path; what Hamlib is told to open.
std::string hamlib_path(const DeviceSettings& settings, int network_model);

}  // namespace orvane::app
