#pragma once

#include <optional>
#include <span>
#include <vector>

#include "orvane/core/bodies.hpp"
#include "orvane/core/index_runner.hpp"
#include "orvane/core/observer.hpp"
#include "orvane/core/sat/element_set.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/shadow.hpp"
#include "orvane/core/sat/tle_text.hpp"

namespace orvane::core {

inline constexpr double default_transit_max_km = 30.0;

// The centre line on the ground as points this far apart, this far either side of the point
// nearest the observer.
inline constexpr double centre_line_spacing_km = 5.0;
inline constexpr double centre_line_reach_km = 50.0;

// A place on the centre line: geodetic, at the observer's elevation.
struct CentreLinePoint {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
};

// A satellite's closest approach to the Sun's or the Moon's centre as seen by the observer,
// kept when the observer sees it cross the disc or stands within reach of the centre line.
struct Transit {
  Body body = Body::moon;                // sun or moon
  double jd = 0.0;                       // closest approach, UTC Julian date
  double separation_arcmin = 0.0;        // satellite to the body's centre, at closest approach
  double body_radius_arcmin = 0.0;       // apparent, from the observer
  bool transit = false;                  // the satellite crosses the disc as seen from here
  std::optional<double> duration_s;      // on the disc; only for a transit
  double range_km = 0.0;                 // observer to satellite
  double body_alt_deg = 0.0;             // the body's centre, geometric
  double body_az_deg = 0.0;              //
  std::optional<bool> sunlit;            // Moon events: a bright dot (true) or a silhouette
  double centre_line_km = 0.0;           // to the nearest point where the satellite crosses the
  double centre_line_azimuth_deg = 0.0;  // centre, on the ground at the observer's elevation
  double strip_half_width_km = 0.0;      // how far from the centre line the disc is still crossed
  // The places on the ground from which the satellite passes through the body's centre,
  // centre_line_spacing_km apart along the track out to centre_line_reach_km either side of
  // the nearest one, in time order; empty where the line cannot be found.
  std::vector<CentreLinePoint> centre_line;
  double element_age_days = 0.0;  // from the element set's epoch to the event
  // The satellite on the disc as the observer sees it facing the body, both angles from the
  // disc's zenith side turning towards increasing azimuth (90: to the right): where it passes
  // the centre at closest approach, and which way it moves there.
  double offset_angle_deg = 0.0;
  double path_angle_deg = 0.0;
};

// A satellite as a position in time: Earth-fixed (km, the frame satellite positions are given
// in), nothing when there is none at that instant.
class SatellitePath {
 public:
  virtual ~SatellitePath() = default;
  virtual std::optional<Vec3> earth_fixed_km(double jd) const = 0;
  // The positions at a run of nearby instants at once, for screening (see screen_earth_fixed):
  // false when the path has no quicker way than asking earth_fixed_km at each.
  virtual bool screen_earth_fixed_km(std::span<const double> /*jds*/,
                                     ScreenedPositions& /*out*/) const {
    return false;
  }
};

// The events of one stretch of time [begin_jd, end_jd] (UTC) in which the satellite is above
// the observer's horizon, for both bodies, in time order. An event is a local minimum of the
// separation between satellite and body centre, inside the stretch, with the satellite and the
// body's upper limb above the horizon there; it is kept when its centre line passes within
// `max_km` of the observer or when the observer sees the transit itself. `epoch_jd` dates the
// elements.
std::vector<Transit> transits_in_window(const SatellitePath& path, const Observer& observer,
                                        double begin_jd, double end_jd, double max_km,
                                        double epoch_jd);

// Every event over `days` from `start_jd`: the passes above the horizon first (the pass
// search), then the Sun and the Moon in each. Sorted by time. Elements the orbit model refuses
// give none. The passes are looked at in parallel through the runner; the result does not
// depend on it.
std::vector<Transit> predict_transits(const ElementSet& elements, const Observer& observer,
                                      double start_jd, double days, double max_km,
                                      IndexRunner& runner);
std::vector<Transit> predict_transits(const ElementSet& elements, const Observer& observer,
                                      double start_jd, double days, double max_km);

// predict_transits for every entry of a list: result[i] holds entry i's events. The entries
// are looked at in parallel through the runner, each on one thread.
std::vector<std::vector<Transit>> predict_transits_each(std::span<const TleEntry> entries,
                                                        const Observer& observer, double start_jd,
                                                        double days, double max_km,
                                                        IndexRunner& runner);

}  // namespace orvane::core
