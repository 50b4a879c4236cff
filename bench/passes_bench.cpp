// Pass search over 14 and 30 days: an ISS-like (near-earth) and a Molniya-type (deep-space,
// resonant 12-hour) element set, on both cores through the shared helper pool and on the
// caller's thread alone. Time is wall-clock, since the work is spread over threads; the CPU
// column is the whole process's (every thread), so on a busy machine CPU / 2 shows what the
// search would take on two otherwise idle cores.
// bench/run_passes.sh runs this beside skyfield's event finder on the same sets and windows.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "concurrency/compute_pool.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/sat/passes.hpp"
#include "orvane/core/sat/position.hpp"

namespace {

using orvane::core::ElementSet;

// The same element sets bench/passes_skyfield.py uses.
const ElementSet& iss() {
  static const ElementSet e = orvane::core::fixtures::iss();
  return e;
}
const ElementSet& molniya() {
  static const ElementSet e = orvane::core::fixtures::molniya();
  return e;
}

// Half a day after the epoch, as fresh element sets are used.
void search(benchmark::State& state, const ElementSet& e, double days,
            orvane::core::IndexRunner& runner) {
  const auto observer = orvane::core::default_observer();
  const double start = orvane::core::whole_second_epoch_jd(e) + 0.5;
  std::size_t passes = 0;
  for (auto _ : state) {
    const auto found = orvane::core::predict_passes(e, observer, start, days, 10.0, runner);
    passes = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["passes"] = static_cast<double>(passes);
}

void both_cores(benchmark::State& state, const ElementSet& e, double days) {
  search(state, e, days, orvane::app::ComputePool::shared());
}
void one_core(benchmark::State& state, const ElementSet& e, double days) {
  orvane::core::InlineRunner runner;
  search(state, e, days, runner);
}

BENCHMARK_CAPTURE(both_cores, iss_30d, iss(), 30.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(both_cores, iss_14d, iss(), 14.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(both_cores, molniya_30d, molniya(), 30.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(one_core, iss_30d, iss(), 30.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(one_core, molniya_30d, molniya(), 30.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
