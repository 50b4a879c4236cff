#pragma once

// A fixed, generated population of element sets and instants, and a digest of every state
// (or failure) the propagator gives for them. The product's answers are compared byte for byte,
// so a change that moves one bit of one state anywhere must show; the digests recorded in
// fixtures/state_digests.txt let a speed change be checked against the propagator as it was.
//
// The generator uses only integer arithmetic and exact scalings, so the population is the same
// on every platform. Everything is templated on the propagator, so the same code can digest
// another build of it.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

namespace orvane::sgp4::digest {

enum class Family : std::uint8_t {
  near_earth,   // periods under 225 minutes, perigees mostly above 220 km
  low_perigee,  // near earth with perigees below 220 km: simple drag, many decay
  deep_space,   // periods of 225 minutes and more, outside the resonance bands
  synchronous,  // one-day resonance
  half_day,     // half-day resonance (e >= 0.5)
  hostile,      // inputs near and past the limits: most fail at creation or later
};
inline constexpr Family families[] = {Family::near_earth,  Family::low_perigee, Family::deep_space,
                                      Family::synchronous, Family::half_day,    Family::hostile};

inline std::string_view name(Family f) {
  switch (f) {
    case Family::near_earth:
      return "near_earth";
    case Family::low_perigee:
      return "low_perigee";
    case Family::deep_space:
      return "deep_space";
    case Family::synchronous:
      return "synchronous";
    case Family::half_day:
      return "half_day";
    case Family::hostile:
      return "hostile";
  }
  return "?";
}

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In [lo, hi).
  double uniform(double lo, double hi) {
    const double u = static_cast<double>(next() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * u;
  }
  bool one_in(std::uint64_t n) { return next() % n == 0; }

 private:
  std::uint64_t s_;
};

// Element values in the order of the Elements struct.
struct Inputs {
  double epoch_jd, epoch_jd_fraction, bstar, inclination_rad, right_ascension_rad, eccentricity,
      argument_of_perigee_rad, mean_anomaly_rad, mean_motion_rad_per_min;
};

struct Sample {
  Inputs in;
  std::vector<double> minutes;  // in the order they are asked for
};

inline constexpr double rev_per_day = 2.0 * std::numbers::pi / 1440.0;  // in rad/min

inline Inputs random_inputs(SplitMix64& r, Family f) {
  constexpr double pi = std::numbers::pi;
  Inputs in{};
  in.epoch_jd = std::floor(r.uniform(2433282.0, 2470000.0)) + 0.5;
  in.epoch_jd_fraction = r.uniform(0.0, 1.0);
  in.bstar = r.uniform(-1e-4, 1e-3);
  in.inclination_rad = r.one_in(8) ? r.uniform(0.0, 0.25) : r.uniform(0.0, pi);
  in.right_ascension_rad = r.uniform(0.0, 2.0 * pi);
  in.argument_of_perigee_rad = r.uniform(0.0, 2.0 * pi);
  in.mean_anomaly_rad = r.uniform(0.0, 2.0 * pi);
  switch (f) {
    case Family::near_earth:
      in.mean_motion_rad_per_min = r.uniform(6.5, 16.5) * rev_per_day;
      in.eccentricity = r.one_in(10) ? r.uniform(0.0, 2e-4) : r.uniform(0.0, 0.25);
      break;
    case Family::low_perigee:
      in.mean_motion_rad_per_min = r.uniform(15.6, 17.2) * rev_per_day;
      in.eccentricity = r.uniform(0.0, 0.05);
      in.bstar = r.uniform(-1e-3, 5e-3);
      break;
    case Family::deep_space: {
      // Between the bands, below them, and half-day orbits too round to resonate.
      const auto pick = r.next() % 3;
      if (pick == 0) in.mean_motion_rad_per_min = r.uniform(0.2, 0.79) * rev_per_day;
      if (pick == 1) in.mean_motion_rad_per_min = r.uniform(1.22, 6.3) * rev_per_day;
      if (pick == 2) in.mean_motion_rad_per_min = r.uniform(1.9, 2.1) * rev_per_day;
      in.eccentricity = pick == 2 ? r.uniform(0.0, 0.49) : r.uniform(0.0, 0.9);
      in.bstar = r.uniform(-1e-5, 1e-4);
      break;
    }
    case Family::synchronous:
      in.mean_motion_rad_per_min = r.uniform(0.81, 1.19) * rev_per_day;
      in.eccentricity = r.one_in(3) ? r.uniform(0.0, 1e-3) : r.uniform(0.0, 0.4);
      in.bstar = r.uniform(-1e-5, 1e-4);
      break;
    case Family::half_day:
      in.mean_motion_rad_per_min = r.uniform(1.90, 2.11) * rev_per_day;
      in.eccentricity = r.uniform(0.5, 0.95);
      in.bstar = r.uniform(-1e-5, 1e-4);
      break;
    case Family::hostile: {
      in.mean_motion_rad_per_min = r.uniform(0.05, 20.0) * rev_per_day;
      in.eccentricity = r.uniform(0.85, 1.0);
      in.bstar = r.uniform(-0.5, 0.5);
      const auto spoil = r.next() % 16;
      if (spoil == 0) in.mean_motion_rad_per_min = -in.mean_motion_rad_per_min;
      if (spoil == 1) in.mean_motion_rad_per_min = 0.0;
      if (spoil == 2) in.eccentricity = 1.0;
      if (spoil == 3) in.bstar = std::numeric_limits<double>::quiet_NaN();
      if (spoil == 4) in.inclination_rad = std::numeric_limits<double>::infinity();
      if (spoil == 5) in.eccentricity = r.uniform(0.0, 1e-9);
      if (spoil == 6) in.inclination_rad = std::numbers::pi;  // retrograde equatorial
      if (spoil == 7) in.inclination_rad = 0.0;
      break;
    }
  }
  return in;
}

// Instants on both sides of the epoch, at the half-day step edges, far out, and unusable ones,
// in an order that goes out and back (so stored resonance steps are reused on both sides).
inline std::vector<double> random_minutes(SplitMix64& r, Family f) {
  std::vector<double> m{1440.0, 0.0, -1.0, 719.9999999999, 720.0, -1440.0, 43200.0};
  m.push_back(r.uniform(-1.0e4, 1.0e5));
  m.push_back(r.uniform(0.0, 1.0e4));
  m.push_back(r.uniform(-1.0e3, 0.0));
  m.push_back(std::floor(r.uniform(0.0, 200.0)) * 720.0);
  if (f == Family::synchronous || f == Family::half_day) {
    // Resonant orbits integrate to every instant in half-day steps: far ones are rarer.
    m.push_back(r.uniform(1.0e5, 3.0e5));
    if (r.one_in(25)) m.push_back(r.one_in(2) ? 1.0e7 : -1.0e7 - 1.0);  // at and past the limit
    if (r.one_in(25)) m.push_back(r.uniform(-1.0e7, 1.0e7));
  } else {
    m.push_back(r.uniform(1.0e5, 1.2e6));
    m.push_back(r.uniform(-1.0e7, 2.0e7));
  }
  m.push_back(r.uniform(0.0, 1440.0));
  if (r.one_in(10)) m.push_back(std::numeric_limits<double>::quiet_NaN());
  if (r.one_in(10)) m.push_back(-std::numeric_limits<double>::infinity());
  return m;
}

// A verification object's scheduled times, then the generated instants.
inline std::vector<double> with_generated_minutes(std::vector<double> schedule, SplitMix64& r) {
  const std::vector<double> extra = random_minutes(r, Family::half_day);
  schedule.insert(schedule.end(), extra.begin(), extra.end());
  return schedule;
}

// Sets per family in the recorded digests.
inline constexpr std::size_t recorded_count = 20000;
inline constexpr std::uint64_t verification_seed = 7;

inline std::vector<Sample> population(Family f, std::size_t count) {
  SplitMix64 r(0x5eed0000ULL + static_cast<std::uint64_t>(f));
  std::vector<Sample> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Sample s;
    s.in = random_inputs(r, f);
    s.minutes = random_minutes(r, f);
    out.push_back(std::move(s));
  }
  return out;
}

// FNV-1a over the bit patterns of everything the propagator answers.
class Digest {
 public:
  void add(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h_ ^= (v >> (8 * i)) & 0xffU;
      h_ *= 0x100000001b3ULL;
    }
  }
  void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

template <class Elements>
Elements to_elements(const Inputs& in) {
  Elements e;
  e.epoch_jd = in.epoch_jd;
  e.epoch_jd_fraction = in.epoch_jd_fraction;
  e.bstar = in.bstar;
  e.inclination_rad = in.inclination_rad;
  e.right_ascension_rad = in.right_ascension_rad;
  e.eccentricity = in.eccentricity;
  e.argument_of_perigee_rad = in.argument_of_perigee_rad;
  e.mean_anomaly_rad = in.mean_anomaly_rad;
  e.mean_motion_rad_per_min = in.mean_motion_rad_per_min;
  return e;
}

// Adds one propagation's answer: the state's six numbers, or the failure's kind.
template <class Result>
void add_result(Digest& d, const Result& s) {
  if (!s) {
    d.add(static_cast<std::uint64_t>(0xE0 + static_cast<int>(s.error().kind)));
    return;
  }
  for (double v : s->position_km) d.add(v);
  for (double v : s->velocity_km_s) d.add(v);
}

// Adds a creation failure's kind, or every answer of the created propagator.
template <class Propagator, class Elements, class Gravity>
void add_sample(Digest& d, const Elements& e, const Gravity& gravity,
                const std::vector<double>& minutes) {
  const auto p = Propagator::create(e, gravity);
  if (!p) {
    d.add(static_cast<std::uint64_t>(0xC0 + static_cast<int>(p.error().kind)));
    return;
  }
  for (double t : minutes) add_result(d, p->propagate(t));
}

}  // namespace orvane::sgp4::digest
