// Transit search over 30 days: the ISS alone (its passes in parallel on both cores, and on
// the caller's thread alone), and a list the size of the visual group (satellites in
// parallel). The goals: the ISS within 20 ms, the group within 1 s, on two quiet cores. Time
// is wall-clock, since the work is spread over threads; the CPU column is the whole
// process's, so on a busy machine CPU / 2 shows what two otherwise idle cores would take.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "concurrency/compute_pool.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/tle_text.hpp"
#include "orvane/core/sat/transits.hpp"

namespace {

using orvane::core::ElementSet;

ElementSet read(const char* line1, const char* line2) {
  auto e = orvane::core::read_element_set("bench", line1, line2);
  if (!e) std::abort();
  return *e;
}

const ElementSet& iss() {
  static const ElementSet e =
      read("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
           "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537");
  return e;
}

double start_jd() { return orvane::core::whole_second_epoch_jd(iss()) + 0.5; }

// 160 low orbiters like the visual group's (no network here, so the list is made): heights
// from about 300 to 1000 km, inclinations from 45 to 100 degrees, planes and places spread.
const std::vector<orvane::core::TleEntry>& visual_group() {
  static const std::vector<orvane::core::TleEntry> group = [] {
    std::mt19937_64 rng(27);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<orvane::core::TleEntry> entries;
    for (int i = 0; i < 160; ++i) {
      ElementSet e = iss();
      e.catalog_number = 20'000 + static_cast<std::uint64_t>(i);
      e.inclination_deg = 45.0 + 55.0 * unit(rng);
      e.right_ascension_deg = 360.0 * unit(rng);
      e.mean_anomaly_deg = 360.0 * unit(rng);
      e.argument_of_perigee_deg = 360.0 * unit(rng);
      e.mean_motion_rev_per_day = 14.3 + 1.5 * unit(rng);
      e.eccentricity = 0.0005 + 0.004 * unit(rng);
      e.bstar = 1e-5 + 1e-4 * unit(rng);
      entries.push_back({"SAT " + std::to_string(i), e});
    }
    return entries;
  }();
  return group;
}

void single(benchmark::State& state, orvane::core::IndexRunner& runner) {
  const auto observer = orvane::core::default_observer();
  std::size_t events = 0;
  for (auto _ : state) {
    const auto found = orvane::core::predict_transits(iss(), observer, start_jd(), 30.0,
                                                      orvane::core::default_transit_max_km, runner);
    events = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["events"] = static_cast<double>(events);
}

void iss_30d_both_cores(benchmark::State& state) {
  single(state, orvane::app::ComputePool::shared());
}
void iss_30d_one_core(benchmark::State& state) {
  orvane::core::InlineRunner runner;
  single(state, runner);
}

void visual_group_30d_both_cores(benchmark::State& state) {
  const auto observer = orvane::core::default_observer();
  std::size_t events = 0;
  for (auto _ : state) {
    const auto found = orvane::core::predict_transits_each(
        visual_group(), observer, start_jd(), 30.0, orvane::core::default_transit_max_km,
        orvane::app::ComputePool::shared());
    events = 0;
    for (const auto& f : found) events += f.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["satellites"] = static_cast<double>(visual_group().size());
  state.counters["events"] = static_cast<double>(events);
}

BENCHMARK(iss_30d_both_cores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(iss_30d_one_core)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(visual_group_30d_both_cores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
