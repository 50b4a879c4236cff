#pragma once

// Constellation figures on the observer's sky: line figures and name positions, given in
// right ascension and declination, turned into altitude and azimuth for one instant.

#include <string>
#include <string_view>
#include <vector>

#include "orvane/core/observer.hpp"
#include "orvane/core/time.hpp"

namespace orvane::core {

struct RaDec {
  double ra_deg = 0.0;
  double dec_deg = 0.0;
};

// One constellation: its figure as polylines (each at least two vertices) and where its name
// is written. Coordinates are used as stored, like the star catalogue's.
struct Constellation {
  std::string id;    // IAU abbreviation, "Ori"
  std::string name;  // "Orion"
  RaDec label;
  std::vector<std::vector<RaDec>> lines;
};

// A piece of a figure line on the sky, both ends at or above the horizon.
struct HorizonSegment {
  AltAz from;
  AltAz to;
};

struct ConstellationName {
  std::string_view name;  // points into the Constellation it came from
  AltAz position;
};

struct ConstellationSky {
  std::vector<HorizonSegment> segments;
  std::vector<ConstellationName> names;
};

// Every figure segment with at least part of it at or above the horizon, in figure order.
// A segment that crosses the horizon is cut where its great circle meets it: that end gets
// altitude exactly 0 and the azimuth of the crossing. Segments wholly below, or touching the
// horizon at a single point only, are left out; so is any segment with a non-finite end.
// Names are kept when their position is strictly above the horizon, as stars are.
ConstellationSky constellations_in_sky(const std::vector<Constellation>& constellations,
                                       const Observer& observer, double jd);

// Where the great circle through a (at or above the horizon) and b (below it) meets the
// horizon, between the two; the arc from a to b must be shorter than 180 degrees.
AltAz horizon_crossing(const AltAz& a, const AltAz& b);

}  // namespace orvane::core
