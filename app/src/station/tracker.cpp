/*
 * Follows one satellite at a time and steers the rotator and the rig to it. Each start opens a
 * session with three coroutines on one strand: follow computes once a second what the devices
 * should do and publishes it as desired_, and the two drivers read that and pass commands to their
 * device threads. A start or stop only moves the session number on; the coroutines of the older
 * session see this at their next check, close their device and end. The mutex guards session,
 * status and desired_, and whoever writes status checks the session under the same lock.
 */
#include "station/tracker.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cmath>
#include <vector>

#include "concurrency/compute_pool.hpp"
#include "log/log.hpp"
#include "orvane/core/sat/doppler.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "station/hamlib_device.hpp"

namespace orvane::app {
namespace net = boost::asio;
using namespace std::chrono_literals;

// One tick's orders for both drivers. It is filled in by follow, then published as a whole and not
// changed again, so a driver can read its copy of the pointer without the lock.
struct Tracker::Desired {
  TrackPhase phase = TrackPhase::waiting;
  std::optional<RotatorTarget> rotator;
  // An empty value means there is nothing to tune, and the rig's driver leaves that frequency
  // alone.
  std::optional<std::int64_t> downlink_hz, uplink_hz;  // to tune
};

namespace {

using Outcome = std::expected<void, std::string>;

// What came back from a device thread, as the work's own result or its failure.
template <class Result>
Result device_result(ForeignOutcome<Result>&& outcome) {
  // Index 1 holds what the work returned and index 2 the exception it threw. Anything else means
  // the work did not run, as when the device thread drops its queue on shutdown.
  if (auto* value = std::get_if<1>(&outcome)) return std::move(*value);
  if (auto* error = std::get_if<2>(&outcome)) {
    try {
      std::rethrow_exception(*error);
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    } catch (...) {
    }
    return std::unexpected(std::string("unknown error"));
  }
  return std::unexpected(std::string("the device thread is stopping"));
}

// The current or next pass, searched from a quarter of a day back (a pass under way now is
// found with its rise), and its plan from 10-second samples.
struct PassAhead {
  core::TimedPass pass;
  PassPlan plan;
};
constexpr double pass_look_back_days = 0.25;
constexpr double pass_look_ahead_days = 2.0;
constexpr double plan_step_days = 10.0 / core::seconds_per_day;

std::optional<PassAhead> pass_ahead(const core::ElementSet& elements,
                                    const core::Observer& observer, double jd, AzimuthRange range,
                                    bool flip) {
  core::InlineRunner runner;
  // The span is counted from the shifted start: 2.25 days from a quarter day ago reach two days
  // past jd.
  const auto passes =
      core::predict_timed_passes(elements, observer, jd - pass_look_back_days,
                                 pass_look_back_days + pass_look_ahead_days, 0.0, runner);
  const auto track = core::SatelliteTrack::create(elements, observer);
  if (!track) return std::nullopt;
  for (const core::TimedPass& p : passes) {
    // The look-back also finds passes that are already over. The first one not yet set is the one
    // under way or the next to come.
    if (p.set_jd < jd) continue;
    std::vector<core::AltAz> samples;
    // Times for which the model gives no position are left out, and the plan is made from the
    // samples that remain.
    for (double t = p.rise_jd; t <= p.set_jd; t += plan_step_days) {
      if (const auto s = track->alt_az(t)) samples.push_back(*s);
    }
    // The 10-second steps seldom land on the set itself: a 605-second pass is sampled up to 600,
    // so its end is added here, or the plan could miss the last bit of turn.
    if (const auto s = track->alt_az(p.set_jd)) samples.push_back(*s);
    return PassAhead{p, plan_pass(samples, range, flip)};
  }
  return std::nullopt;
}

std::string pass_notice(PassWay way) {
  switch (way) {
    case PassWay::across_stop:
      return "the pass crosses the rotator's stop: the antenna swings round mid-pass (the "
             "overlap or the flip would fly it through)";
    case PassWay::overlap:
      return "the pass crosses north: flown through the 360-450° overlap";
    case PassWay::flip:
      return "the pass crosses the rotator's stop: flown flipped, elevation over the top";
    case PassWay::direct:
      break;
  }
  return {};
}

// Nothing sent yet counts as moved, so the first frequency after a connect goes out whatever its
// value.
bool freq_moved(std::optional<std::int64_t> sent, std::int64_t wanted) {
  return !sent || std::llabs(*sent - wanted) >= rig_step_hz;
}

}  // namespace

Tracker::Tracker(const net::any_io_executor& executor, Inputs inputs)
    : strand_(net::make_strand(executor)), inputs_(std::move(inputs)) {}

Tracker::~Tracker() = default;

bool Tracker::current(std::uint64_t session) const {
  std::lock_guard lock(mutex_);
  return session_ == session;
}

// Replaces whatever was being tracked. Raising the session number is enough to end the earlier
// coroutines, so there is no need to call stop first.
void Tracker::start(TrackTarget target) {
  std::uint64_t session = 0;
  {
    std::lock_guard lock(mutex_);
    session = ++session_;
    // live_ mirrors session_ as an atomic that work on a device thread can read without the mutex;
    // both change under the lock, so they agree for anyone holding it.
    live_->store(session);
    status_ = TrackStatus{};
    status_.state = "waiting";
    status_.target = std::move(target);
    desired_.reset();
  }
  auto self = shared_from_this();
  // On a shared strand the three loops run one at a time, but start, stop and status may come from
  // other threads, hence the mutex.
  net::co_spawn(strand_, follow(session), net::detached);
  net::co_spawn(strand_, drive_rotator(session), net::detached);
  net::co_spawn(strand_, drive_rig(session), net::detached);
}

// Returns without waiting for the coroutines, so a device may still be closing afterwards. Device
// work that is queued but not begun finds the new number in live_ and does nothing.
void Tracker::stop() {
  std::lock_guard lock(mutex_);
  live_->store(++session_);
  status_ = TrackStatus{};
  desired_.reset();
}

TrackStatus Tracker::status() const {
  std::lock_guard lock(mutex_);
  TrackStatus s = status_;
  const StationSettings station = inputs_.station();
  // The enabled flags come from the present settings rather than from the loops, so they are right
  // even when nothing is tracked.
  s.rotator.enabled = station.rotator.device.enabled;
  s.rig.enabled = station.rig.enabled;
  return s;
}

// Long: the once-a-second pass logic reads best as one sequence.
net::awaitable<void> Tracker::follow(std::uint64_t session) {
  // Holds the tracker alive across every suspension of this coroutine.
  auto self = shared_from_this();
  net::steady_timer timer(strand_);
  TrackTarget target;
  {
    std::lock_guard lock(mutex_);
    // Another start or a stop may have come in before this coroutine first ran; the target in
    // status_ would then not be this session's.
    if (session_ != session || !status_.target) co_return;
    target = *status_.target;
  }
  const core::ElementSet& elements = target.satellite.elements;
  const double epoch_jd = core::whole_second_epoch_jd(elements);
  std::shared_ptr<const core::Observer> observer;
  std::optional<core::SatelliteTrack> track;
  std::optional<PassAhead> ahead;
  double search_after_jd = 0.0;
  bool after_a_pass = false;
  std::optional<double> previous_az;
  while (current(session)) {
    // Taken before the work, so a tick lasts one second including its calculations rather than one
    // second on top of them.
    const auto tick_end = std::chrono::steady_clock::now() + 1s;
    // Read again on each tick, so changed settings apply without a restart of tracking.
    const StationSettings station = inputs_.station();
    const AzimuthRange range =
        azimuth_range_of(station.rotator.azimuth_range).value_or(AzimuthRange::from_0_to_360);
    // The pointers are compared, not the places. A new observer makes both the track and the pass
    // found for the old one useless, and a zero search time lets the search run again in this same
    // tick.
    if (auto now_observer = inputs_.observer->load(); now_observer != observer) {
      observer = std::move(now_observer);
      auto made = core::SatelliteTrack::create(elements, *observer);
      track.reset();
      if (made) track.emplace(std::move(*made));
      ahead.reset();
      search_after_jd = 0.0;
    }
    const auto jd = core::julian_date_of(inputs_.clock());
    // Starts out as the error that is reported when there is no track or the clock gives no Julian
    // date; a computed result replaces it otherwise.
    std::expected<core::RangeRate, core::SatPositionError> rr = std::unexpected(
        core::SatPositionError{core::SatPositionError::Kind::ElementsRejected,
                               "the orbit model refuses the element set, or the clock is off"});
    if (track && jd)
      rr = core::satellite_range_rate(track->propagator(), epoch_jd, track->frame(), *jd);
    if (!rr) {
      std::lock_guard lock(mutex_);
      // Checked under the lock that also covers the write, so a session that has just ended cannot
      // overwrite the status of the next one.
      if (session_ != session) break;
      status_.notice = std::string(rr.error().message);
      // Without orders the drivers send no new command and only ask the devices where they are.
      desired_.reset();
    } else {
      // The end of a pass is what makes parking possible. Clearing search_after_jd lets the block
      // below look for the following pass at once.
      if (ahead && *jd > ahead->pass.set_jd) {
        ahead.reset();
        after_a_pass = true;
        search_after_jd = 0.0;
      }
      if (!ahead && *jd >= search_after_jd) {
        // The lambda refers to locals of this coroutine, which stay in place because it is
        // suspended until the result is back.
        auto work = [&] {
          return pass_ahead(elements, *observer, *jd, range, station.rotator.flip);
        };
        std::optional<std::optional<PassAhead>> found =
            co_await run_on_compute(ComputePool::shared(), std::move(work));
        // An empty outer value means the search gave no answer; search_after_jd is then left as it
        // was and the next tick tries again. An empty inner value means it ran and found no pass.
        if (found) {
          ahead = std::move(*found);
          // Nothing within the next days (or always up): look again in an hour.
          search_after_jd = ahead ? ahead->pass.set_jd : *jd + 1.0 / 24.0;
        }
      }
      const std::optional<PassWindow> window =
          ahead ? std::optional(PassWindow{ahead->pass.rise_jd, ahead->pass.set_jd}) : std::nullopt;
      auto desired = std::make_shared<Desired>();
      desired->phase = track_phase(*jd, rr->altitude_deg, window, after_a_pass,
                                   station.rotator.park.has_value());
      // With the satellite up but no pass found, as for one that does not set, the plan is direct
      // and starts at its present azimuth.
      const PassPlan plan = ahead ? ahead->plan : PassPlan{PassWay::direct, rr->azimuth_deg};
      if (desired->phase == TrackPhase::tracking) {
        // The last command keeps the rotator on its turn: after 355 in the overlap, a sky azimuth
        // of 5 becomes 365. For the first command the plan's start takes that part.
        const RotatorTarget t = rotator_target({rr->altitude_deg, rr->azimuth_deg}, plan, range,
                                               previous_az.value_or(plan.start_az_deg));
        previous_az = t.az_deg;
        desired->rotator = t;
      } else if (desired->phase == TrackPhase::prepositioning) {
        // This phase requires a pass window, so ahead is set. The target is the rise point at
        // altitude 0, on the turn the plan starts from; a flipped plan gives elevation 180.
        desired->rotator =
            rotator_target({0.0, ahead->pass.pass.rise_az_deg}, plan, range, plan.start_az_deg);
        previous_az = desired->rotator->az_deg;
      } else if (desired->phase == TrackPhase::parked) {
        // track_phase answers parked only when a park position is set, so the dereference holds.
        desired->rotator =
            RotatorTarget{station.rotator.park->az_deg, station.rotator.park->el_deg};
        // The park azimuth says nothing about the turn of the next pass, which has to begin from
        // its own plan's start.
        previous_az.reset();
      }
      // Tuning begins before the rise, so that the rig is already on frequency when the satellite
      // comes up.
      if (target.transmitter && (desired->phase == TrackPhase::tracking ||
                                 desired->phase == TrackPhase::prepositioning)) {
        const core::Tuning tune =
            core::tune_link(target.transmitter->link, target.downlink_hz, rr->range_rate_km_s);
        desired->downlink_hz = tune.downlink_tune_hz;
        desired->uplink_hz = tune.uplink_tune_hz;
      }
      std::lock_guard lock(mutex_);
      // The pass search above may have suspended this coroutine for a while, so the session is
      // checked again before anything is published.
      if (session_ != session) break;
      // Prepositioning is shown as "waiting", as the satellite has not risen.
      status_.state = desired->phase == TrackPhase::tracking ? "tracking"
                      : desired->phase == TrackPhase::parked ? "parked"
                                                             : "waiting";
      status_.azimuth_deg = rr->azimuth_deg;
      status_.altitude_deg = rr->altitude_deg;
      status_.downlink_tune_hz = desired->downlink_hz;
      status_.uplink_tune_hz = desired->uplink_hz;
      // Cleared first so that the times and notice of an earlier pass do not linger once no pass
      // is known.
      status_.next_aos_utc.reset();
      status_.next_los_utc.reset();
      status_.pass_way.reset();
      status_.notice.reset();
      if (ahead) {
        status_.next_aos_utc = ahead->pass.pass.rise_utc;
        status_.next_los_utc = ahead->pass.pass.set_utc;
        status_.pass_way = ahead->plan.way;
        if (ahead->plan.way != PassWay::direct) status_.notice = pass_notice(ahead->plan.way);
      }
      // Published together with the status under one lock, which ends with this block: the mutex
      // must not be held across the timer wait.
      desired_ = std::move(desired);
    }
    timer.expires_at(tick_end);
    co_await timer.async_wait(net::use_awaitable);
  }
}

namespace {

// A device handle that lives on its thread: opened, used and closed only by work handed there.
template <class Device>
struct DeviceHandle {
  // Work copies the outer pointer, so the slot exists for as long as any work refers to it. The
  // device inside is touched only by work on the device thread.
  std::shared_ptr<std::unique_ptr<Device>> device = std::make_shared<std::unique_ptr<Device>>();
  // Serves both as the sign that the device is open and as the settings to compare with the wanted
  // ones.
  std::optional<DeviceSettings> opened_with;
  std::chrono::milliseconds retry = device_retry_first;
};

// Opens the device on its thread and waits for the answer. Only success records the settings and
// sets the retry delay back to its first value; on failure the slot and the handle's state stay as
// they were.
template <class Device>
net::awaitable<Outcome> open_on(DeviceThread& thread, DeviceHandle<Device>& h,
                                const DeviceSettings& settings) {
  auto work = [device = h.device, settings]() -> Outcome {
    auto opened = Device::open(settings);
    if (!opened) return std::unexpected(opened.error());
    *device = std::move(*opened);
    return {};
  };
  ForeignOutcome<Outcome> outcome =
      co_await run_on_foreign_thread(thread.starter(), std::move(work));
  Outcome result = device_result(std::move(outcome));
  if (result) {
    h.opened_with = settings;
    h.retry = device_retry_first;
  }
  co_return result;
}

template <class Device>
net::awaitable<void> close_on(DeviceThread& thread, DeviceHandle<Device>& h) {
  // Does nothing for a device that is not open, so callers can close without asking first.
  if (!h.opened_with) co_return;
  h.opened_with.reset();
  auto work = [device = h.device]() -> Outcome {
    // Destroying the device closes the connection, which can block; it is therefore done on the
    // device thread, after any work queued earlier.
    device->reset();
    return {};
  };
  ForeignOutcome<Outcome> outcome =
      co_await run_on_foreign_thread(thread.starter(), std::move(work));
  [[maybe_unused]] Outcome closed = device_result(std::move(outcome));
}

// Work for the device thread that does nothing once the session is over: the one check that
// holds however the stop and the hand-over interleave.
template <class Work>
auto while_current(std::shared_ptr<const std::atomic<std::uint64_t>> live, std::uint64_t session,
                   Work work) {
  return [live = std::move(live), session, work = std::move(work)]() -> Outcome {
    // Runs on the device thread just before the command. If work was queued for session 4 and a
    // stop has since made it 5, the work returns this error and the device is not touched.
    if (live->load() != session) return std::unexpected(std::string("tracking stopped"));
    return work();
  };
}

}  // namespace

}  // namespace orvane::app

namespace orvane::app {

// Changes one device's status if the session still holds and tells whether it did. The change runs
// with mutex_ held, so it must be short and must not call anything that takes that mutex.
bool Tracker::update_device(std::uint64_t session, DeviceStatus TrackStatus::*device,
                            const std::function<void(DeviceStatus&)>& change) {
  std::lock_guard lock(mutex_);
  if (session_ != session) return false;
  change(status_.*device);
  return true;
}

// Null before the first computed tick, after a stop and while the position cannot be computed;
// callers have to check.
std::shared_ptr<const Tracker::Desired> Tracker::desired() const {
  std::lock_guard lock(mutex_);
  return desired_;
}

namespace {

// A failure shown in the status and logged when it is not the one shown already.
void note_failure(DeviceStatus& d, const char* device, const std::string& error) {
  // A repeated failure is logged once. A call that succeeds clears last_error, so the same failure
  // after that is logged again.
  if (d.last_error != error)
    log::warn("station device failed", {{"device", device}, {"error", error}});
  d.connected = false;
  d.last_error = error;
}

}  // namespace

// Long: connect, command or ask, and the back-off, as one sequence (the rig's is its twin).
net::awaitable<void> Tracker::drive_rotator(std::uint64_t session) {
  auto self = shared_from_this();
  net::steady_timer timer(strand_);
  DeviceHandle<HamlibRotator> h;
  // The last position the rotator accepted on this connection. It is cleared with every open and
  // close, because a newly connected device must be given its target whatever was sent before.
  std::optional<RotatorTarget> sent;
  DeviceThread& thread = *rotator_thread_;
  constexpr auto which = &TrackStatus::rotator;
  while (current(session)) {
    const auto tick_end = std::chrono::steady_clock::now() + 1s;
    const StationSettings station = inputs_.station();
    const DeviceSettings wanted = station.rotator.device;
    // Switched off or set up differently: the old connection goes first. If the device is still
    // enabled, the next block opens it with the new settings in the same tick.
    if (h.opened_with && (!wanted.enabled || *h.opened_with != wanted)) {
      co_await close_on(thread, h);
      sent.reset();
      update_device(session, which, [](DeviceStatus& d) { d.connected = false; });
    }
    // Filled by a failed open or a failed call, so that closing, reporting and waiting happen in
    // one place below.
    std::optional<std::string> failure;
    if (wanted.enabled && !h.opened_with) {
      Outcome opened = co_await open_on(thread, h, wanted);
      if (!opened) failure = opened.error();
      sent.reset();
      if (opened) {
        // The last error stays until a call goes through: a daemon that takes the connection and
        // refuses every command is not shown as fine in between.
        update_device(session, which, [](DeviceStatus& d) { d.connected = true; });
      }
    }
    if (!failure && h.opened_with && current(session)) {
      const std::shared_ptr<const Desired> want = desired();
      // One exchange per tick: a command when the target has moved far enough, otherwise a
      // question about the present position.
      if (want && want->rotator &&
          rotator_moved(sent, *want->rotator, station.rotator.min_step_deg)) {
        const RotatorTarget t = *want->rotator;
        auto work = while_current(live_, session, [device = h.device, t] {
          return (*device)->set_position(t.az_deg, t.el_deg);
        });
        ForeignOutcome<Outcome> o =
            co_await run_on_foreign_thread(thread.starter(), std::move(work));
        Outcome done = device_result(std::move(o));
        if (done) {
          // Recorded only after the device accepted it, so a command that failed is due again
          // after the reconnect.
          sent = t;
          update_device(session, which, [&](DeviceStatus& d) {
            d.last_command = fmt::format("P {:.2f} {:.2f}", t.az_deg, t.el_deg);
            d.last_error.reset();
          });
        } else {
          failure = done.error();
        }
      } else {
        // The device thread writes the answer here and this coroutine reads it once the work is
        // done; sharing the object keeps it valid for both.
        auto position = std::make_shared<RotatorPosition>();
        auto work = while_current(live_, session, [device = h.device, position]() -> Outcome {
          auto p = (*device)->position();
          if (!p) return std::unexpected(p.error());
          *position = *p;
          return {};
        });
        ForeignOutcome<Outcome> o =
            co_await run_on_foreign_thread(thread.starter(), std::move(work));
        Outcome done = device_result(std::move(o));
        if (done) {
          update_device(session, which, [&](DeviceStatus& d) {
            d.azimuth_deg = position->az_deg;
            d.elevation_deg = position->el_deg;
            d.last_error.reset();
          });
        } else {
          failure = done.error();
        }
      }
    }
    // Once the session is over, a failure may be no more than "tracking stopped". It is not
    // reported or waited out; the loop goes straight to the close below.
    if (failure && !current(session)) break;
    if (failure) {
      // Any failed call costs the connection, so the next attempt starts with a fresh open instead
      // of a link in an unknown state.
      co_await close_on(thread, h);
      sent.reset();
      update_device(session, which, [&](DeviceStatus& d) { note_failure(d, "rotator", *failure); });
      // Waits the present delay, then doubles it for the next failure up to the longest. A
      // successful open sets it back.
      timer.expires_after(h.retry);
      h.retry = std::min(h.retry * 2, device_retry_longest);
    } else {
      timer.expires_at(tick_end);
    }
    co_await timer.async_wait(net::use_awaitable);
  }
  // Reached by both ways out of the loop, so the device is closed on its own thread before the
  // handle goes.
  co_await close_on(thread, h);
}

// Long: the rotator's loop, with frequencies instead of a position.
net::awaitable<void> Tracker::drive_rig(std::uint64_t session) {
  auto self = shared_from_this();
  net::steady_timer timer(strand_);
  DeviceHandle<HamlibRig> h;
  // Kept apart because the two frequencies drift at different rates; each is sent when it has
  // itself moved by a step.
  std::optional<std::int64_t> sent_down, sent_up;
  DeviceThread& thread = *rig_thread_;
  constexpr auto which = &TrackStatus::rig;
  while (current(session)) {
    const auto tick_end = std::chrono::steady_clock::now() + 1s;
    const StationSettings station = inputs_.station();
    const DeviceSettings wanted = station.rig;
    if (h.opened_with && (!wanted.enabled || *h.opened_with != wanted)) {
      co_await close_on(thread, h);
      sent_down.reset();
      sent_up.reset();
      update_device(session, which, [](DeviceStatus& d) { d.connected = false; });
    }
    std::optional<std::string> failure;
    if (wanted.enabled && !h.opened_with) {
      Outcome opened = co_await open_on(thread, h, wanted);
      if (!opened) failure = opened.error();
      sent_down.reset();
      sent_up.reset();
      if (opened) {
        // The last error stays until a call goes through: a daemon that takes the connection and
        // refuses every command is not shown as fine in between.
        update_device(session, which, [](DeviceStatus& d) { d.connected = true; });
      }
    }
    if (!failure && h.opened_with && current(session)) {
      const std::shared_ptr<const Desired> want = desired();
      std::optional<std::int64_t> down, up;
      if (want && want->downlink_hz && freq_moved(sent_down, *want->downlink_hz))
        down = want->downlink_hz;
      if (want && want->uplink_hz && freq_moved(sent_up, *want->uplink_hz)) up = want->uplink_hz;
      auto reported = std::make_shared<std::optional<double>>();
      auto commands = std::make_shared<std::string>();
      // Both frequencies go over as one piece of work, receive before transmit, so nothing else on
      // the device thread comes between them.
      auto work = while_current(
          live_, session, [device = h.device, down, up, reported, commands]() -> Outcome {
            if (down) {
              // A refusal ends the work here, before the transmit frequency is tried, and the
              // whole exchange counts as failed.
              if (auto ok = (*device)->set_frequency(static_cast<double>(*down)); !ok) return ok;
              *commands = fmt::format("F {}", *down);
            }
            if (up) {
              // When both were sent, the status shows them joined, such as "F 145800000; I
              // 435300000".
              if (auto ok = (*device)->set_split_frequency(static_cast<double>(*up)); !ok)
                return ok;
              *commands += fmt::format("{}I {}", commands->empty() ? "" : "; ", *up);
            }
            // The rig is asked for its frequency only in a tick with nothing to command.
            if (down || up) return {};
            auto f = (*device)->frequency();
            if (!f) return std::unexpected(f.error());
            *reported = *f;
            return {};
          });
      ForeignOutcome<Outcome> o = co_await run_on_foreign_thread(thread.starter(), std::move(work));
      Outcome done = device_result(std::move(o));
      if (done) {
        if (down) sent_down = down;
        if (up) sent_up = up;
        update_device(session, which, [&](DeviceStatus& d) {
          if (!commands->empty()) d.last_command = *commands;
          if (*reported) d.frequency_hz = **reported;
          // No reading was made in a tick that sent a command, so the frequency just accepted is
          // shown instead.
          if (down) d.frequency_hz = static_cast<double>(*down);
          d.last_error.reset();
        });
      } else {
        failure = done.error();
      }
    }
    if (failure && !current(session)) break;
    if (failure) {
      // As for the rotator: drop the connection, forget what was sent, report and back off. Both
      // frequencies are then sent again after the next open.
      co_await close_on(thread, h);
      sent_down.reset();
      sent_up.reset();
      update_device(session, which, [&](DeviceStatus& d) { note_failure(d, "rig", *failure); });
      timer.expires_after(h.retry);
      h.retry = std::min(h.retry * 2, device_retry_longest);
    } else {
      timer.expires_at(tick_end);
    }
    co_await timer.async_wait(net::use_awaitable);
  }
  co_await close_on(thread, h);
}

}  // namespace orvane::app
