#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/core/index_runner.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/element_set.hpp"
#include "orvane/core/time.hpp"

namespace orvane::core {

// One predicted pass over the observer.
struct Pass {
  std::string rise_utc;  // format_utc_seconds of each instant
  std::string peak_utc;
  std::string set_utc;
  double rise_az_deg = 0.0;
  double peak_alt_deg = 0.0;  // highest of the 10-second samples
  double peak_az_deg = 0.0;
  double set_az_deg = 0.0;
  double duration_s = 0.0;  // set minus rise

  bool operator==(const Pass&) const = default;
};

// The coming passes in time order: one-minute altitude samples over `days` from `start_jd`
// (UTC Julian date), each horizon crossing refined by bisection to under half a second, the
// highest point taken from 10-second samples; passes whose highest point is below
// `min_peak_alt_deg` are left out, and so is a pass still in progress at the window's end.
// Element sets the orbit model refuses give no passes. The result does not depend on the
// runner: the work it runs in parallel is independent and is put back together in order.
std::vector<Pass> predict_passes(const ElementSet& elements, const Observer& observer,
                                 double start_jd, double days, double min_peak_alt_deg,
                                 IndexRunner& runner);
std::vector<Pass> predict_passes(const ElementSet& elements, const Observer& observer,
                                 double start_jd, double days, double min_peak_alt_deg);

// A pass with the Julian dates its three instants were written from, for callers that go on
// computing along the pass (the text has lost the fraction of a second).
struct TimedPass {
  Pass pass;
  double rise_jd = 0.0;
  double peak_jd = 0.0;
  double set_jd = 0.0;
};

// predict_passes, keeping the instants.
std::vector<TimedPass> predict_timed_passes(const ElementSet& elements, const Observer& observer,
                                            double start_jd, double days, double min_peak_alt_deg,
                                            IndexRunner& runner);

// predict_timed_passes, refining only the passes for which `worth(from_jd, to_jd)` holds,
// given a stretch that holds the whole pass (from before its rise to after its set): the
// others are left out before any work is spent on them. The passes kept are exactly those
// predict_timed_passes finds. `worth` may be called from the runner's threads.
std::vector<TimedPass> predict_timed_passes(
    const ElementSet& elements, const Observer& observer, double start_jd, double days,
    double min_peak_alt_deg, IndexRunner& runner,
    const std::function<bool(double from_jd, double to_jd)>& worth);

// Index of the last one-minute sample of a `days` window: days · 86400 / 60 truncated, 0 for
// a negative or not-a-number value, saturating at the largest unsigned value.
std::uint64_t last_sample_index(double days);

// "N", "NE", ... "NW": the eight-point compass direction of an azimuth in degrees, decided on
// the whole degrees of the azimuth reduced into [0, 360). Not-a-number counts as north.
std::string_view compass_point(double azimuth_deg);

}  // namespace orvane::core
