#pragma once

// Passes, visible sightings and transits of random low and medium orbits, one line per orbit
// with a digest of every number in hexadecimal text: the fixture of the screening test, which
// holds the answers of the scalar search the screens must reproduce to the bit.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/sightings.hpp"
#include "orvane/core/sat/transits.hpp"

namespace orvane::core::random_orbits {

class Digest {
 public:
  void add(const std::string& text) {
    for (const unsigned char c : text) {
      value_ ^= c;
      value_ *= 1099511628211ull;  // FNV-1a
    }
  }
  void add(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a,", v);
    add(std::string(text));
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 14695981039346656037ull;
};

// Orbits from near-circular low ones to eccentric ones that decay within the days searched.
inline std::string answers(int orbits) {
  std::mt19937_64 rng(36);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const ElementSet base = fixtures::iss();
  const double start = whole_second_epoch_jd(base) + 0.5;
  const Observer observers[] = {default_observer(), Observer{"Tromso", 69.6496, 18.956, 10.0},
                                Observer{"Sydney", -33.8688, 151.2093, 58.0}};
  std::string out;
  for (int i = 0; i < orbits; ++i) {
    ElementSet e = base;
    e.inclination_deg = 180.0 * u(rng);
    e.right_ascension_deg = 360.0 * u(rng);
    e.mean_anomaly_deg = 360.0 * u(rng);
    e.argument_of_perigee_deg = 360.0 * u(rng);
    e.mean_motion_rev_per_day = 6.5 + 10.0 * u(rng);
    e.eccentricity = u(rng) < 0.6 ? 0.01 * u(rng) : 0.5 * u(rng);
    e.bstar = u(rng) < 0.2 ? 0.02 * u(rng) : 1e-4 * u(rng);
    const Observer& o = observers[i % 3];
    Digest d;
    int passes = 0, sightings = 0, transits = 0;
    for (const Pass& p : predict_passes(e, o, start, 10.0, 0.0)) {
      d.add(p.rise_utc + p.peak_utc + p.set_utc);
      for (double v : {p.rise_az_deg, p.peak_alt_deg, p.peak_az_deg, p.set_az_deg, p.duration_s})
        d.add(v);
      ++passes;
    }
    for (const Sighting& s : predict_visible_sightings(e, o, start, 3.0, {10.0, -6.0, -1.0})) {
      for (double v : {s.visible_start_jd, s.visible_end_jd, s.visible_peak_alt_deg, s.pass.peak_jd,
                       s.brightest_magnitude.value_or(99.0)})
        d.add(v);
      for (const TrackPoint& t : s.track) {
        d.add(t.altitude_deg);
        d.add(t.azimuth_deg);
      }
      ++sightings;
    }
    for (const Transit& t : predict_transits(e, o, start, 10.0, 300.0)) {
      for (double v : {t.jd, t.separation_arcmin, t.centre_line_km, t.range_km}) d.add(v);
      ++transits;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%d passes=%d sightings=%d transits=%d %016llx\n", i, passes,
                  sightings, transits, static_cast<unsigned long long>(d.value()));
    out += line;
  }
  return out;
}

}  // namespace orvane::core::random_orbits
