#pragma once

#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "orvane/core/bodies.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/element_set.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::core {

// When a satellite counts as seen.
struct SightingRules {
  double min_alt_deg = 10.0;  // lowest useful altitude; also the passes' minimum peak
  double sun_alt_deg = -6.0;  // the sky is dark with the Sun at or below this altitude
  std::optional<double> standard_magnitude;  // at 1000 km, half lit; unknown gives no magnitudes
};

// The satellite as the observer sees it at one instant.
struct SightingView {
  AltAz where;
  double range_km = 0.0;
  bool sunlit = false;  // outside the Earth's umbra
  // Worked out only where the satellite is high enough and sunlit (NaN elsewhere).
  double sun_alt_deg = std::numeric_limits<double>::quiet_NaN();  // in the observer's sky
  std::optional<double> magnitude;  // only when visible and the standard magnitude is known
  bool visible = false;             // high enough, sunlit, and the sky dark
};

// Everything needed to look at one satellite from one place under one set of rules, made
// once. Keeps a reference to the track; safe to share between threads.
class SightingLook {
 public:
  SightingLook(const SatelliteTrack& track, const Observer& observer, const SightingRules& rules)
      : track_(track), observer_(observer), rules_(rules) {}
  // Nothing when the orbit model cannot give a position at `jd`.
  std::optional<SightingView> at(double jd) const;
  // The Sun's altitude in the observer's sky at `jd`.
  double sun_alt_deg(double jd) const;
  // The same from the Sun's place at `jd`, computed by the caller.
  double sun_alt_deg(const Equatorial& sun, double jd) const;

 private:
  const SatelliteTrack& track_;
  Observer observer_;
  SightingRules rules_;
};

// One point of a pass's path across the sky.
struct TrackPoint {
  double offset_s = 0.0;  // from the rise
  double altitude_deg = 0.0;
  double azimuth_deg = 0.0;
  bool sunlit = false;

  bool operator==(const TrackPoint&) const = default;
};

// A pass and what of it can be seen.
struct Sighting {
  TimedPass pass;
  // The longest stretch of the pass made of visible instants, each end found to under a
  // second; the ends themselves were seen visible.
  bool visible = false;
  double visible_start_jd = 0.0;  // meaningful only when visible
  double visible_end_jd = 0.0;
  double visible_peak_alt_deg = 0.0;
  // The brightest (lowest) magnitude over the visible stretch, from 10-second points and both
  // ends; nothing when not visible or the standard magnitude is unknown.
  std::optional<double> brightest_magnitude;
  double sun_alt_at_peak_deg = 0.0;
  // The visible stretch ends because the satellite goes into the Earth's shadow (rather than
  // setting, sinking below the minimum altitude or meeting the dawn): the moment people
  // watch for, when it fades out high in the sky.
  bool ends_in_shadow = false;
  // Every 10 s from the rise (offsets 0, 10, 20 ... below the duration) and the set; instants
  // the orbit model cannot give are left out.
  std::vector<TrackPoint> track;
};

inline constexpr double track_step_s = 10.0;

// The passes of predict_passes (with rules.min_alt_deg as the minimum peak) and, for each,
// its visible stretch, brightness and track. The passes are looked at in parallel through the
// runner; the result does not depend on it.
std::vector<Sighting> predict_sightings(const ElementSet& elements, const Observer& observer,
                                        double start_jd, double days, const SightingRules& rules,
                                        IndexRunner& runner);
std::vector<Sighting> predict_sightings(const ElementSet& elements, const Observer& observer,
                                        double start_jd, double days, const SightingRules& rules);

// How much of each visible sighting a list search works out.
enum class SightingDetail {
  full,  // everything, as predict_sightings gives it
  // The pass and its visible stretch (visible, visible_start_jd, visible_end_jd) as the full
  // search gives them; the rest is left at its default until complete_sighting fills it in.
  // For lists that choose what to show by the stretch before showing a few.
  outline,
};

// The visible sightings only, for a list of many satellites: the same passes and the same
// values as predict_sightings gives for them, but a pass that surely has no visible instant
// (in daylight, in the shadow, too low wherever it is lit) is neither refined nor looked at.
std::vector<Sighting> predict_visible_sightings(const ElementSet& elements,
                                                const Observer& observer, double start_jd,
                                                double days, const SightingRules& rules,
                                                SightingDetail detail = SightingDetail::full);

// predict_visible_sightings for every entry: result[i] holds entry i's, found with
// standard_magnitudes[i] (missing entries: unknown). The entries are looked at in parallel
// through the runner, each on one thread; an entry the orbit model refuses has none.
std::vector<std::vector<Sighting>> predict_visible_sightings_each(
    std::span<const TleEntry> entries, std::span<const std::optional<double>> standard_magnitudes,
    const Observer& observer, double start_jd, double days, double min_alt_deg, double sun_alt_deg,
    IndexRunner& runner, SightingDetail detail = SightingDetail::full);

// A sighting found in outline, filled in as the full search gives it: the same elements,
// observer and rules it was found with.
void complete_sighting(const ElementSet& elements, const Observer& observer,
                       const SightingRules& rules, Sighting& s);

}  // namespace orvane::core
