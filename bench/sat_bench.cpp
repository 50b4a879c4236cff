// Satellite position costs: propagator creation, one propagation, a 30-day run of
// one-minute steps (what a pass search does), the altitude/azimuth wrappers, and the batch
// propagator beside the scalar one (satellites at one instant, one satellite at many).
// bench/run_sat.sh runs this beside satellite.js on the same element sets.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "element_fixtures.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/sgp4/batch.hpp"

namespace {

using orvane::core::ElementSet;
using orvane::sgp4::Propagator;

constexpr int minutes_in_30_days = 43201;  // samples 0..43200 inclusive

// The same element sets bench/satjs_bench.mjs uses.
const ElementSet& near_earth() {
  static const ElementSet e = orvane::core::fixtures::iss();
  return e;
}
const ElementSet& molniya() {
  static const ElementSet e = orvane::core::fixtures::molniya();
  return e;
}

Propagator make(const ElementSet& e) { return *Propagator::create(orvane::core::sgp4_elements(e)); }

void per_propagation(benchmark::State& state, int per_iteration) {
  state.counters["per_propagation"] = benchmark::Counter(
      per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreateNearEarth(benchmark::State& state) {
  const auto input = orvane::core::sgp4_elements(near_earth());
  for (auto _ : state) benchmark::DoNotOptimize(Propagator::create(input));
}
BENCHMARK(BM_CreateNearEarth);

void BM_CreateDeepSpace(benchmark::State& state) {
  const auto input = orvane::core::sgp4_elements(molniya());
  for (auto _ : state) benchmark::DoNotOptimize(Propagator::create(input));
}
BENCHMARK(BM_CreateDeepSpace);

// One propagation one day after the epoch, repeated.
void propagate_one_day_out(benchmark::State& state, const Propagator& p) {
  double t = 1440.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(p.propagate(t));
  }
}

void BM_PropagateNearEarth(benchmark::State& state) {
  propagate_one_day_out(state, make(near_earth()));
}
BENCHMARK(BM_PropagateNearEarth);

// One propagator asked again and again: the first call integrates the resonance from the epoch
// (two half-day steps) and keeps the steps, so the calls measured start from the stored one.
void BM_PropagateDeepSpace(benchmark::State& state) {
  propagate_one_day_out(state, make(molniya()));
}
BENCHMARK(BM_PropagateDeepSpace);

// A new propagator for every call: creation, the integration from the epoch, the propagation.
void BM_PropagateDeepSpaceFreshPropagator(benchmark::State& state) {
  const auto input = orvane::core::sgp4_elements(molniya());
  double t = 1440.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(Propagator::create(input)->propagate(t));
  }
}
BENCHMARK(BM_PropagateDeepSpaceFreshPropagator);

void run_30_days(benchmark::State& state, const Propagator& p) {
  for (auto _ : state) {
    for (int i = 0; i < minutes_in_30_days; ++i)
      benchmark::DoNotOptimize(p.propagate(static_cast<double>(i)));
  }
  per_propagation(state, minutes_in_30_days);
}

void BM_PropagateNearEarth30Days(benchmark::State& state) {
  run_30_days(state, make(near_earth()));
}
BENCHMARK(BM_PropagateNearEarth30Days)->Unit(benchmark::kMillisecond);

// One propagator over the 30 days: the first pass integrates step by step as the minutes move
// out, later passes (the measured ones, after the warm-up) start from stored steps.
void BM_PropagateDeepSpace30Days(benchmark::State& state) { run_30_days(state, make(molniya())); }
BENCHMARK(BM_PropagateDeepSpace30Days)->Unit(benchmark::kMillisecond);

void BM_SatelliteAltAzOneShot(benchmark::State& state) {
  const auto observer = orvane::core::default_observer();
  const double jd = orvane::core::whole_second_epoch_jd(near_earth()) + 1.0;
  for (auto _ : state)
    benchmark::DoNotOptimize(orvane::core::satellite_alt_az(near_earth(), observer, jd));
}
BENCHMARK(BM_SatelliteAltAzOneShot);

void BM_SatelliteTrackAltAz(benchmark::State& state) {
  const auto track =
      *orvane::core::SatelliteTrack::create(near_earth(), orvane::core::default_observer());
  double jd = orvane::core::whole_second_epoch_jd(near_earth()) + 1.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(jd);
    benchmark::DoNotOptimize(track.alt_az(jd));
  }
}
BENCHMARK(BM_SatelliteTrackAltAz);

// A 30-day pass-search sampling with a reused track, deep space.
void BM_SatelliteTrackAltAzDeepSpace30Days(benchmark::State& state) {
  const auto track =
      *orvane::core::SatelliteTrack::create(molniya(), orvane::core::default_observer());
  const double start = orvane::core::whole_second_epoch_jd(molniya()) + 1.0;
  for (auto _ : state) {
    for (int i = 0; i < minutes_in_30_days; ++i) {
      benchmark::DoNotOptimize(track.alt_az(start + (i * 60.0) / 86400.0));
    }
  }
  per_propagation(state, minutes_in_30_days);
}
BENCHMARK(BM_SatelliteTrackAltAzDeepSpace30Days)->Unit(benchmark::kMillisecond);

// The batch propagator beside the scalar one on the same work, in the same run. The counter
// ns_per_propagation is CPU time per satellite-instant, in nanoseconds.
void ns_per_propagation(benchmark::State& state, std::size_t per_iteration, bool lanes) {
  state.counters["ns_per_propagation"] = benchmark::Counter(
      static_cast<double>(per_iteration) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (lanes)
    state.SetLabel(std::string(orvane::sgp4::batch_target_name()) + ", " +
                   std::to_string(orvane::sgp4::batch_lanes()) + " lanes");
}

// 12,000 low orbiters like a catalogue's visual and Starlink-like shells, each one day after
// its epoch.
const std::vector<Propagator>& low_orbiters() {
  static const std::vector<Propagator> sats = [] {
    std::mt19937_64 rng(36);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Propagator> out;
    for (int i = 0; i < 12'000; ++i) {
      ElementSet e = near_earth();
      e.inclination_deg = 30.0 + 70.0 * unit(rng);
      e.right_ascension_deg = 360.0 * unit(rng);
      e.mean_anomaly_deg = 360.0 * unit(rng);
      e.argument_of_perigee_deg = 360.0 * unit(rng);
      e.mean_motion_rev_per_day = 14.0 + 1.9 * unit(rng);
      e.eccentricity = 0.0001 + 0.01 * unit(rng);
      e.bstar = 1e-5 + 3e-4 * unit(rng);
      out.push_back(make(e));
    }
    return out;
  }();
  return sats;
}

void BM_BatchSatellites(benchmark::State& state) {
  const auto& sats = low_orbiters();
  const orvane::sgp4::SatelliteBatch batch(sats);
  std::vector<double> minutes(sats.size(), 1440.0);
  orvane::sgp4::BatchStates out(sats.size());
  for (auto _ : state) {
    batch.propagate(minutes, out);
    benchmark::DoNotOptimize(out.x_km.data());
    benchmark::ClobberMemory();
  }
  ns_per_propagation(state, sats.size(), true);
}
BENCHMARK(BM_BatchSatellites)->Name("batch/near_earth/satellites")->Unit(benchmark::kMicrosecond);

void BM_ScalarSatellites(benchmark::State& state) {
  const auto& sats = low_orbiters();
  for (auto _ : state) {
    for (const Propagator& p : sats) benchmark::DoNotOptimize(p.propagate(1440.0));
  }
  ns_per_propagation(state, sats.size(), false);
}
BENCHMARK(BM_ScalarSatellites)->Name("scalar/near_earth/satellites")->Unit(benchmark::kMicrosecond);

// The ISS at every minute of 30 days.
std::vector<double> thirty_days_of_minutes() {
  std::vector<double> minutes(minutes_in_30_days);
  for (int i = 0; i < minutes_in_30_days; ++i) minutes[i] = static_cast<double>(i);
  return minutes;
}

void BM_BatchInstants(benchmark::State& state) {
  const Propagator p = make(near_earth());
  const auto minutes = thirty_days_of_minutes();
  orvane::sgp4::BatchStates out(minutes.size());
  for (auto _ : state) {
    orvane::sgp4::propagate_instants(p, minutes, out);
    benchmark::DoNotOptimize(out.x_km.data());
    benchmark::ClobberMemory();
  }
  ns_per_propagation(state, minutes.size(), true);
}
BENCHMARK(BM_BatchInstants)->Name("batch/near_earth/instants")->Unit(benchmark::kMicrosecond);

void BM_ScalarInstants(benchmark::State& state) {
  const Propagator p = make(near_earth());
  const auto minutes = thirty_days_of_minutes();
  for (auto _ : state) {
    for (double t : minutes) benchmark::DoNotOptimize(p.propagate(t));
  }
  ns_per_propagation(state, minutes.size(), false);
}
BENCHMARK(BM_ScalarInstants)->Name("scalar/near_earth/instants")->Unit(benchmark::kMicrosecond);

}  // namespace
