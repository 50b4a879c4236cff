/*
 * Lists what stands in an observer's sky at one Julian date: bodies, stars and satellites, each
 * turned into altitude and azimuth and kept if it passes the altitude test for its kind.
 * Satellites are computed either straight from their elements on each call or from propagators
 * prepared beforehand. Both overloads taking prepared satellites end in one shared loop, so a
 * screen affects which entries are skipped, not how a listed value is computed. Entries and
 * prepared satellites are paired by index and must stay in the same order.
 */
#include "orvane/core/sky.hpp"

#include <algorithm>
#include <cstdio>

#include "orvane/core/bodies.hpp"
#include "orvane/core/planets.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/time.hpp"

namespace orvane::core {

std::vector<SkyCelestial> collect_celestials(const Observer& observer, double jd) {
  std::vector<SkyCelestial> out;
  out.reserve(body_count);
  for (Body body : all_bodies) {
    const AltAz p = body_alt_az(body, observer, jd);
    if (celestial_listed(p.altitude_deg)) {
      out.push_back({body_name(body), p.altitude_deg, p.azimuth_deg});
    }
  }
  return out;
}

std::vector<SkyStar> collect_stars(std::span<const Star> stars, const Observer& observer,
                                   double jd) {
  std::vector<SkyStar> out;
  // About half the sky is up at any moment; one reservation avoids regrowing a large vector.
  out.reserve(stars.size() / 2 + 16);
  // The sidereal time and the observer's terms are the same for every star of a snapshot.
  const HorizontalFrame frame = horizontal_frame(observer, jd);
  for (const Star& s : stars) {
    const AltAz p = to_horizontal(frame, s.ra_deg, s.dec_deg);
    if (star_listed(p.altitude_deg)) {
      out.push_back({s.hip, s.name, s.mag, p.altitude_deg, p.azimuth_deg});
    }
  }
  return out;
}

std::vector<SkySatellite> collect_satellites(std::span<const TleEntry> tles,
                                             const Observer& observer, double jd) {
  std::vector<SkySatellite> out;
  for (const TleEntry& entry : tles) {
    const auto p = satellite_alt_az(entry.elements, observer, jd);
    // An empty result means no position could be computed, so it is tested before the altitude is
    // read.
    if (p && satellite_listed(p->altitude_deg)) {
      out.push_back({entry.name, p->altitude_deg, p->azimuth_deg});
    }
  }
  return out;
}

// If the propagator cannot be created, the field stays empty and the epoch is still filled in; the
// collecting loop passes over such an entry.
PreparedSatellite prepare_satellite(const ElementSet& elements) {
  PreparedSatellite prepared;
  auto propagator = sgp4::Propagator::create(sgp4_elements(elements), sgp4::wgs84);
  if (propagator) prepared.propagator = std::move(*propagator);
  prepared.epoch_jd = whole_second_epoch_jd(elements);
  return prepared;
}

std::vector<PreparedSatellite> prepare_satellites(std::span<const TleEntry> tles) {
  std::vector<PreparedSatellite> out;
  out.reserve(tles.size());
  // Failed entries are pushed too, which keeps result i paired with tles[i].
  for (const TleEntry& entry : tles) out.push_back(prepare_satellite(entry.elements));
  return out;
}

namespace {

// Today's scalar path over the entries, skipping those the screen proved not listed
// (needs_scalar[i] == 0); every listed value comes from satellite_alt_az.
std::vector<SkySatellite> collect_on_scalar_path(std::span<const TleEntry> tles,
                                                 std::span<const PreparedSatellite> prepared,
                                                 const Observer& observer, double jd,
                                                 std::span<const std::uint8_t> needs_scalar) {
  std::vector<SkySatellite> out;
  const ObserverFrame frame = observer_frame(observer);
  // With lists of unequal length the extra tail is ignored: 5 entries and 3 prepared give 3
  // passes.
  const std::size_t n = std::min(tles.size(), prepared.size());
  for (std::size_t i = 0; i < n; ++i) {
    const PreparedSatellite& sat = prepared[i];
    if (!sat.propagator) continue;
    // An index beyond the flags counts as needing the path, so an empty span skips nothing.
    if (i < needs_scalar.size() && !needs_scalar[i]) continue;
    const auto p = satellite_alt_az(*sat.propagator, sat.epoch_jd, frame, jd);
    if (p && satellite_listed(p->altitude_deg)) {
      out.push_back({tles[i].name, p->altitude_deg, p->azimuth_deg});
    }
  }
  return out;
}

}  // namespace

std::vector<SkySatellite> collect_satellites(std::span<const TleEntry> tles,
                                             std::span<const PreparedSatellite> prepared,
                                             const Observer& observer, double jd) {
  return collect_on_scalar_path(tles, prepared, observer, jd, {});
}

std::vector<SkySatellite> collect_satellites(std::span<const TleEntry> tles,
                                             std::span<const PreparedSatellite> prepared,
                                             const SatelliteScreen& screen,
                                             const Observer& observer, double jd) {
  // Kept per thread to reuse its capacity between calls; the screen resets every flag to 1 first,
  // so none carry over.
  thread_local std::vector<std::uint8_t> needs_scalar;
  // The screen must have been built from this same prepared list in this order. It compares only
  // the sizes, and on a mismatch leaves every flag at 1, sending all entries down the scalar path.
  screen.screen(prepared, observer, jd, needs_scalar);
  return collect_on_scalar_path(tles, prepared, observer, jd, needs_scalar);
}

}  // namespace orvane::core
