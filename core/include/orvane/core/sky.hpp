#pragma once

// One snapshot of the observer's sky: what the page draws from. Everything here is a pure
// function of its arguments (the instant comes in as a Julian date or a clock reading), so a
// snapshot can be rebuilt exactly for any fixed moment.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/observer.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/stars.hpp"
#include "orvane/core/time.hpp"
#include "orvane/sgp4/batch.hpp"
#include "orvane/sgp4/propagator.hpp"

namespace orvane::core {

// Bodies a little below the horizon are still listed: the page shows the Sun and Moon as they
// set and rise instead of letting them vanish at the horizon line.
inline constexpr double celestial_min_altitude_deg = -2.0;
inline constexpr double star_min_altitude_deg = 0.0;
inline constexpr double satellite_min_altitude_deg = 0.0;

// Strict comparisons, written as "keep when above" so that a NaN altitude is never listed.
constexpr bool celestial_listed(double altitude_deg) {
  return altitude_deg > celestial_min_altitude_deg;
}
constexpr bool star_listed(double altitude_deg) { return altitude_deg > star_min_altitude_deg; }
constexpr bool satellite_listed(double altitude_deg) {
  return altitude_deg > satellite_min_altitude_deg;
}

struct SkyCelestial {
  std::string_view body;  // one of body_names (static storage)
  double altitude_deg = 0.0;
  double azimuth_deg = 0.0;
};

struct SkyStar {
  std::int32_t hip = 0;
  std::optional<std::string> name;
  double mag = 0.0;
  double altitude_deg = 0.0;
  double azimuth_deg = 0.0;
};

struct SkySatellite {
  std::string name;
  double altitude_deg = 0.0;
  double azimuth_deg = 0.0;
};

// Everything the page draws at one instant.
struct SkyState {
  Observer observer;
  std::string timestamp_utc;
  std::vector<SkyCelestial> celestials;
  std::vector<SkyStar> stars;
  std::vector<SkySatellite> satellites;
  std::uint64_t tle_count = 0;
  // Set when `satellites` holds only the highest of more above the horizon: how many are.
  std::optional<std::uint64_t> satellites_above_horizon;
};

// The Sun, Moon and planets above celestial_min_altitude_deg (strictly), in Body order.
std::vector<SkyCelestial> collect_celestials(const Observer& observer, double jd);

// Catalogue stars strictly above the horizon, in catalogue order.
std::vector<SkyStar> collect_stars(std::span<const Star> stars, const Observer& observer,
                                   double jd);

// Satellites that compute and stand strictly above the horizon, in list order. Entries whose
// position cannot be computed are left out without a word.
std::vector<SkySatellite> collect_satellites(std::span<const TleEntry> tles,
                                             const Observer& observer, double jd);

// An entry's propagator, created once so that every later snapshot pays only for the
// propagation. Empty when the element set is refused at creation (the entry is then never
// shown, exactly as when it is created afresh each time).
struct PreparedSatellite {
  std::optional<sgp4::Propagator> propagator;
  double epoch_jd = 0.0;
};

PreparedSatellite prepare_satellite(const ElementSet& elements);
std::vector<PreparedSatellite> prepare_satellites(std::span<const TleEntry> tles);

// The same as collect_satellites, bit for bit, from propagators prepared for these entries
// (prepared[i] belongs to tles[i]; the spans have the same length).
std::vector<SkySatellite> collect_satellites(std::span<const TleEntry> tles,
                                             std::span<const PreparedSatellite> prepared,
                                             const Observer& observer, double jd);

// The near-earth satellites of a prepared list on the batch propagator's lanes, built once per
// list beside the prepared propagators: a snapshot propagates all of them at once and leaves
// to the scalar path only the satellites the lanes cannot prove to be out of the listing.
class SatelliteScreen {
 public:
  SatelliteScreen() = default;  // screens nothing
  explicit SatelliteScreen(std::span<const PreparedSatellite> prepared);

  // The number of prepared entries it was built for.
  std::size_t size() const { return entries_; }

  // needs_scalar[i] (resized to prepared.size()) is 0 where prepared[i] is proved not listed
  // at `jd` for `observer`, 1 where the scalar path has to decide. `prepared` is the list the
  // screen was built from; for any other length every entry is left to the scalar path.
  void screen(std::span<const PreparedSatellite> prepared, const Observer& observer, double jd,
              std::vector<std::uint8_t>& needs_scalar) const;

 private:
  std::size_t entries_ = 0;
  std::vector<std::size_t> entry_of_lane_;  // prepared index of each lane
  std::optional<sgp4::SatelliteBatch> lanes_;
};

// The same as collect_satellites, bit for bit, with `screen` (built from `prepared`) sparing
// the scalar propagation of the satellites it proves to stand below the listing.
std::vector<SkySatellite> collect_satellites(std::span<const TleEntry> tles,
                                             std::span<const PreparedSatellite> prepared,
                                             const SatelliteScreen& screen,
                                             const Observer& observer, double jd);

}  // namespace orvane::core
