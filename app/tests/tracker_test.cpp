// The tracker in-process with Hamlib's real dummy daemons (rotctld and rigctld -m 1) on
// loopback ports of their own, the clock fixed on a pass of the fixture ISS: it connects,
// points and tunes, stops and starts again, and the runtime can go away with it mid-track.
// The same under the sanitizers (make test-sanitize) checks the threads' hand-overs.
#include "station/tracker.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "concurrency/runtime.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/sat/position.hpp"

extern char** environ;

namespace orvane::app {
namespace {

using namespace std::chrono_literals;

class Daemon {
 public:
  Daemon(const char* program, int port) {
    std::vector<std::string> args = {
        program, "-m", "1", "-T", "127.0.0.1", "-t", std::to_string(port)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, program, nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
  }
  ~Daemon() {
    if (pid_ == 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ != 0; }

 private:
  pid_t pid_ = 0;
};

// The first minute after the fixture's epoch with the ISS 20° or more above the default
// observer.
double up_jd() {
  const core::ElementSet e = core::fixtures::iss();
  const auto track = core::SatelliteTrack::create(e, core::default_observer());
  const double epoch = core::whole_second_epoch_jd(e);
  for (int minute = 0; minute < 3 * 1440; ++minute) {
    const double jd = epoch + minute / 1440.0;
    if (track->alt_az(jd)->altitude_deg >= 20.0) return jd;
  }
  return epoch;
}

template <class Done>
bool eventually(Done done, std::chrono::milliseconds within = 10s) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

TEST(Tracker, PointsAndTunesThroughTheRealDaemonsAndStopsCleanly) {
  // Below the kernel's ephemeral range (32768 and up), where an outgoing connection of another
  // test could hold the port, and away from the ports of the shell and page tests (25xxx).
  const int rot_port = 26000 + static_cast<int>(::getpid() % 3000) * 2;
  const int rig_port = rot_port + 1;
  Daemon rotctld("rotctld", rot_port);
  Daemon rigctld("rigctld", rig_port);
  ASSERT_TRUE(rotctld.started() && rigctld.started()) << "libhamlib-utils is missing";

  StationSettings station;
  station.rotator.device.enabled = true;
  station.rotator.device.port = rot_port;
  station.rig.enabled = true;
  station.rig.port = rig_port;
  const double start_jd = up_jd();
  const auto started_at = std::chrono::steady_clock::now();
  Tracker::Inputs inputs{
      .observer = std::make_shared<AtomicValue<core::Observer>>(core::default_observer()),
      .station = [station] { return station; },
      .clock =
          [start_jd, started_at] {
            return core::fixtures::instant_of_jd(start_jd) +
                   std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - started_at);
          }};
  TrackTarget target{.satellite = core::fixtures::iss_entry()};
  target.transmitter = Transmitter{
      .uuid = "t",
      .link = core::RadioLink{.downlink_low_hz = 437'800'000, .uplink_low_hz = 145'990'000}};

  Runtime runtime(2);
  auto tracker = std::make_shared<Tracker>(runtime.executor(), inputs);
  const auto commanded = [&] {
    const TrackStatus s = tracker->status();
    return s.state == "tracking" && s.rotator.connected && s.rig.connected &&
           s.rotator.last_command.value_or("").starts_with("P ") &&
           s.rig.last_command.value_or("").starts_with("F 4378");
  };
  tracker->start(target);
  ASSERT_TRUE(eventually(commanded)) << tracker->status().rotator.last_error.value_or("")
                                     << tracker->status().rig.last_error.value_or("");
  // The rig is tuned above the nominal downlink while the ISS comes closer, below after.
  EXPECT_TRUE(tracker->status().downlink_tune_hz.has_value());

  tracker->stop();
  EXPECT_EQ(tracker->status().state, "idle");
  EXPECT_FALSE(tracker->status().rotator.last_command.has_value());
  // Started again at once: new connections, new commands.
  tracker->start(target);
  ASSERT_TRUE(eventually(commanded));
  // Started over while running, then the runtime goes away with the loops still at work.
  tracker->start(target);
  std::this_thread::sleep_for(300ms);
  tracker.reset();
}

}  // namespace
}  // namespace orvane::app
