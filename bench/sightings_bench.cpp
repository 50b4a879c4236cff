// Sightings over 30 days for an ISS-like element set beside the 30-day pass search they are
// built on, in the same run: the visible spans, magnitudes and tracks should cost at most as
// much again as the search. Both on the shared helper pool (both cores) and on the caller's
// thread alone; wall time, with the CPU time of every thread of the process.
// Also the whole /api/v1/satellites answer for 10,000 entries (sorting, epochs, ages, JSON).
// bench/run_sightings.sh runs it and prints the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/satellites.hpp"
#include "api/sightings.hpp"
#include "concurrency/compute_pool.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/sightings.hpp"

namespace {

using orvane::core::ElementSet;

const ElementSet& iss() {
  static const ElementSet e = orvane::core::fixtures::iss();
  return e;
}

// Half a day after the epoch, as fresh element sets are used; the pass endpoint's defaults.
double start_jd() { return orvane::core::whole_second_epoch_jd(iss()) + 0.5; }
constexpr double days = 30.0;
constexpr double min_alt_deg = 10.0;

void passes(benchmark::State& state, orvane::core::IndexRunner& runner) {
  const auto observer = orvane::core::default_observer();
  std::size_t n = 0;
  for (auto _ : state) {
    const auto found =
        orvane::core::predict_passes(iss(), observer, start_jd(), days, min_alt_deg, runner);
    n = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["passes"] = static_cast<double>(n);
}

void sightings(benchmark::State& state, orvane::core::IndexRunner& runner) {
  const auto observer = orvane::core::default_observer();
  const orvane::core::SightingRules rules{min_alt_deg, -6.0, -1.8};
  std::size_t n = 0, visible = 0;
  for (auto _ : state) {
    const auto found =
        orvane::core::predict_sightings(iss(), observer, start_jd(), days, rules, runner);
    n = found.size();
    visible = 0;
    for (const auto& s : found) visible += s.visible;
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["passes"] = static_cast<double>(n);
  state.counters["visible"] = static_cast<double>(visible);
}

void passes_both_cores(benchmark::State& state) {
  passes(state, orvane::app::ComputePool::shared());
}
void sightings_both_cores(benchmark::State& state) {
  sightings(state, orvane::app::ComputePool::shared());
}
void passes_one_core(benchmark::State& state) {
  orvane::core::InlineRunner runner;
  passes(state, runner);
}
void sightings_one_core(benchmark::State& state) {
  orvane::core::InlineRunner runner;
  sightings(state, runner);
}

// 10,000 entries under names in no particular order, epochs spread over a month, one in ten
// with a known standard magnitude.
void satellites_10000(benchmark::State& state) {
  using namespace std::chrono;
  std::mt19937_64 rng(7);
  std::vector<orvane::core::TleEntry> entries;
  std::unordered_map<std::uint64_t, double> known;
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    orvane::core::TleEntry e{"SAT " + std::to_string(rng() % 1'000'000), iss()};
    e.elements.catalog_number = 10'000 + i;
    e.elements.epoch_utc += seconds(rng() % (30 * 86400));
    if (i % 10 == 0) known.emplace(e.elements.catalog_number, -1.0 + 0.001 * i);
    entries.push_back(std::move(e));
  }
  const orvane::app::StandardMagnitudes magnitudes(std::move(known));
  const double now = start_jd() + 20.0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto body = orvane::app::satellites_json(entries, magnitudes, now);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(satellites_10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(passes_both_cores)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(sightings_both_cores)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(passes_one_core)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(sightings_one_core)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
