#pragma once

// Building a sky snapshot at the present moment, and writing it in its two JSON forms.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "orvane/core/sky.hpp"
#include "orvane/core/time.hpp"
#include "sky/snapshot_cell.hpp"

namespace orvane::app {

// The clock is replaceable so that a snapshot can be built for a fixed instant, or for a
// clock that reads before 1970.
using core::UtcClock;

// The one failure of a snapshot build: the clock reads before 1970.
inline constexpr std::string_view clock_error = "clock";

// The map draws at most this many satellites at once: the highest, when more are up.
inline constexpr std::size_t max_map_satellites = 250;

// Keeps the `limit` highest of `satellites` in their order, returning how many there were
// when some had to go.
std::optional<std::uint64_t> keep_highest_satellites(std::vector<core::SkySatellite>& satellites,
                                                     std::size_t limit);

// Reads the clock once for the positions (one Julian date for the whole snapshot) and again
// for timestamp_utc once they are computed. At most max_map_satellites satellites.
std::expected<core::SkyState, std::string> build_sky_state(const core::Observer& observer,
                                                           std::span<const core::Star> stars,
                                                           std::span<const core::TleEntry> tles,
                                                           const UtcClock& clock = core::utc_now);

// The same, with propagators prepared for `tles` (prepared[i] for tles[i]).
std::expected<core::SkyState, std::string> build_sky_state(
    const core::Observer& observer, std::span<const core::Star> stars,
    std::span<const core::TleEntry> tles, std::span<const core::PreparedSatellite> prepared,
    const UtcClock& clock = core::utc_now);

// Propagators kept from one snapshot to the next. The TLE list changes only when a refresh
// replaces it (every six hours), so nearly every tick finds every entry already prepared; an
// entry whose element set differs from the one prepared at its place is prepared again.
class PreparedTleCache {
 public:
  std::span<const core::PreparedSatellite> update(std::span<const core::TleEntry> tles);

  // The lanes of the propagators as the last update left them: built on first use after any
  // update that prepared an entry again or changed the length, so only users that screen pay.
  const core::SatelliteScreen& screen();

 private:
  std::vector<core::ElementSet> keys_;
  std::vector<core::PreparedSatellite> prepared_;
  core::SatelliteScreen screen_;
  bool screen_current_ = true;  // an empty screen for the empty list
};

// The snapshot again, from `cache` brought up to date with `tles`, its screen sparing the scalar
// propagation of satellites well below the horizon; the same snapshot, bit for bit.
std::expected<core::SkyState, std::string> build_sky_state(const core::Observer& observer,
                                                           std::span<const core::Star> stars,
                                                           std::span<const core::TleEntry> tles,
                                                           PreparedTleCache& cache,
                                                           const UtcClock& clock = core::utc_now);

// {"name":..,"latitude_deg":..,"longitude_deg":..,"elevation_m":..}: field order.
void write_observer(json::JsonWriter& w, const core::Observer& observer);
// The same members with the keys in byte order, for the generic (sorted) documents.
void write_observer_sorted(json::JsonWriter& w, const core::Observer& observer);

// Key order of the stream: the record's field order.
void write_sky_state(json::JsonWriter& w, const core::SkyState& sky);
// Every object's keys in ascending byte order, as a generic sorted document comes out.
void write_sky_state_sorted(json::JsonWriter& w, const core::SkyState& sky);

// The server-sent event that carries a snapshot, and its stand-in when writing fails.
inline constexpr std::string_view sky_event_prefix = "event: sky\ndata: ";
inline constexpr std::string_view sky_event_suffix = "\n\n";
inline constexpr std::string_view err_event = "data: err\n\n";
inline constexpr std::string_view keep_alive_comment = ":\n\n";

// Writes both forms once; every reader then shares the bytes.
SkyValue publish_form(core::SkyState sky);

}  // namespace orvane::app
