#pragma once

// Following one satellite with the station's rotator and radio. Three loops on a strand of
// their own, each once a second: one works out where the satellite is, which phase of the pass
// it is in and what the devices should be given; one per device connects to it (with back-off
// when it is down, slow or refuses), sends a command when the target moved far enough and
// otherwise asks for the device's state, so a daemon that went away is noticed within a
// second. Every Hamlib call runs on the device's own thread (DeviceThread).

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "concurrency/atomic_value.hpp"
#include "elements/transmitters.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/time.hpp"
#include "settings/station.hpp"
#include "station/device_thread.hpp"
#include "station/pointing.hpp"

namespace orvane::app {

struct TrackTarget {
  core::TleEntry satellite;
  std::optional<Transmitter> transmitter;
  std::optional<std::int64_t> downlink_hz;  // chosen inside a transponder's passband
};

struct DeviceStatus {
  bool enabled = false;
  bool connected = false;
  std::optional<std::string> last_command;  // as on the wire: "P 123.4 45.6", "F 437805123"
  std::optional<std::string> last_error;
  // What the device last reported.
  std::optional<double> azimuth_deg, elevation_deg;  // the rotator
  std::optional<double> frequency_hz;                // the rig
};

struct TrackStatus {
  std::string state = "idle";  // "idle", "waiting", "tracking", "parked"
  std::optional<TrackTarget> target;
  std::optional<std::string> next_aos_utc, next_los_utc;
  std::optional<PassWay> pass_way;
  std::optional<std::string> notice;
  std::optional<double> azimuth_deg, altitude_deg;
  std::optional<std::int64_t> downlink_tune_hz, uplink_tune_hz;
  DeviceStatus rotator, rig;
};

// How the devices are retried: the first wait after a failure, doubled up to the longest.
inline constexpr std::chrono::milliseconds device_retry_first{1000};
inline constexpr std::chrono::milliseconds device_retry_longest{4000};
// A radio is retuned when a frequency moved by this much.
inline constexpr std::int64_t rig_step_hz = 10;

class Tracker : public std::enable_shared_from_this<Tracker> {
 public:
  struct Inputs {
    std::shared_ptr<const AtomicValue<core::Observer>> observer;
    std::function<StationSettings()> station;
    core::UtcClock clock = core::utc_now;
  };
  Tracker(const boost::asio::any_io_executor& executor, Inputs inputs);
  ~Tracker();

  // Follows `target` from now on, in place of whatever was followed before.
  void start(TrackTarget target);
  // Stops following: no command is sent after this returns (one under way completes).
  void stop();
  TrackStatus status() const;

 private:
  struct Desired;
  boost::asio::awaitable<void> follow(std::uint64_t session);
  boost::asio::awaitable<void> drive_rotator(std::uint64_t session);
  boost::asio::awaitable<void> drive_rig(std::uint64_t session);
  bool current(std::uint64_t session) const;
  // Changes the device's status while `session` is current; false once it is not.
  bool update_device(std::uint64_t session, DeviceStatus TrackStatus::*device,
                     const std::function<void(DeviceStatus&)>& change);
  std::shared_ptr<const Desired> desired() const;

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  Inputs inputs_;
  mutable std::mutex mutex_;
  std::uint64_t session_ = 0;
  // The session, also for the device threads: work handed there checks it before any call.
  std::shared_ptr<std::atomic<std::uint64_t>> live_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  TrackStatus status_;
  std::shared_ptr<const Desired> desired_;
  std::unique_ptr<DeviceThread> rotator_thread_ = std::make_unique<DeviceThread>();
  std::unique_ptr<DeviceThread> rig_thread_ = std::make_unique<DeviceThread>();
};

}  // namespace orvane::app
