// The night's list (GET /api/v1/sightings without a name) for 160, 2,000 and 12,000 low
// orbiters, from just after dusk over Atlanta to the next morning's twilight: the whole answer
// (window, magnitudes, search, merge, JSON) on the shared helper pool, satellites split across
// both cores. The goals on two quiet cores: 160 within 30 ms, 2,000 within 300 ms, 12,000
// within 2 s.
//
// The peer, in the same run: the same satellites asked one after the other, as a client of
// the one-satellite sightings endpoint (or a skyfield-style loop) would: each one's full
// sightings search over the same span, its passes spread on the pool. 12,000 of those take
// minutes, so the peer stops at 2,000.
//
// Wall time (the work is spread over threads); the CPU column is the whole process's.
//   build/bin/tonight_bench --benchmark_filter=tonight
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "api/tonight.hpp"
#include "concurrency/compute_pool.hpp"
#include "element_fixtures.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/sat/sightings.hpp"

namespace {

using orvane::core::ElementSet;
using orvane::core::TleEntry;

const ElementSet& iss() {
  static const ElementSet e = orvane::core::fixtures::iss();
  return e;
}

// Twelve hours after the epoch: 00:25 UTC, twenty minutes after the end of civil dusk in
// Atlanta, so the window is one whole night (some ten and a half hours).
double start_jd() { return orvane::core::whole_second_epoch_jd(iss()) + 0.5; }

// Low orbiters like the visual group's: heights from about 300 to 1,000 km, inclinations from
// 45 to 100 degrees, planes and places spread. The same seed for every size, so the first 160
// of the 2,000 are the 160.
const std::vector<TleEntry>& low_orbiters(std::size_t n) {
  static std::vector<std::vector<TleEntry>> made(3);
  const std::size_t slot = n <= 160 ? 0 : n <= 2000 ? 1 : 2;
  if (made[slot].size() != n) {
    std::mt19937_64 rng(25);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<TleEntry> entries;
    for (std::size_t i = 0; i < n; ++i) {
      ElementSet e = iss();
      e.catalog_number = 40'000 + i;
      e.inclination_deg = 45.0 + 55.0 * unit(rng);
      e.right_ascension_deg = 360.0 * unit(rng);
      e.mean_anomaly_deg = 360.0 * unit(rng);
      e.argument_of_perigee_deg = 360.0 * unit(rng);
      e.mean_motion_rev_per_day = 14.3 + 1.5 * unit(rng);
      e.eccentricity = 0.0005 + 0.004 * unit(rng);
      e.bstar = 1e-5 + 1e-4 * unit(rng);
      entries.push_back({"SAT " + std::to_string(i), e});
    }
    made[slot] = std::move(entries);
  }
  return made[slot];
}

// Half of them with a size in the catalogue, the ISS-like first one known.
const orvane::app::SatcatTable& catalogue() {
  static const orvane::app::SatcatTable t = [] {
    orvane::app::SatcatTable table;
    for (std::uint64_t i = 0; i < 12'000; i += 2) table.rcs_m2[40'000 + i] = 1.0 + (i % 17);
    return table;
  }();
  return t;
}

void tonight(benchmark::State& state) {
  const auto& entries = low_orbiters(static_cast<std::size_t>(state.range(0)));
  const auto observer = orvane::core::default_observer();
  const orvane::app::StandardMagnitudes known({{40'000, -1.8}});
  auto query = orvane::app::read_tonight_query("", orvane::core::UtcInstant{});
  query->from = orvane::core::fixtures::instant_of_jd(start_jd());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto r = orvane::app::tonight_response(*query, entries, observer, known, catalogue(),
                                                 orvane::app::ComputePool::shared());
    bytes = std::get<std::string>(r.body).size();
    benchmark::DoNotOptimize(bytes);
  }
  const auto window = *orvane::app::tonight_window(observer, start_jd(), std::nullopt, -6.0);
  state.counters["satellites"] = static_cast<double>(entries.size());
  state.counters["window_h"] = (window.to_jd - window.from_jd) * 24.0;
  state.counters["body_kB"] = static_cast<double>(bytes) / 1000.0;
}

void one_by_one(benchmark::State& state) {
  const auto& entries = low_orbiters(static_cast<std::size_t>(state.range(0)));
  const auto observer = orvane::core::default_observer();
  const auto window = *orvane::app::tonight_window(observer, start_jd(), std::nullopt, -6.0);
  const double days = window.to_jd - window.from_jd + 2.0 / 24.0;
  std::size_t visible = 0;
  for (auto _ : state) {
    visible = 0;
    for (const TleEntry& e : entries) {
      const orvane::core::SightingRules rules{10.0, -6.0, 4.0};
      const auto found = orvane::core::predict_sightings(e.elements, observer, start_jd(), days,
                                                         rules, orvane::app::ComputePool::shared());
      for (const auto& s : found) visible += s.visible && s.visible_start_jd < window.to_jd;
      benchmark::DoNotOptimize(found.data());
    }
  }
  state.counters["satellites"] = static_cast<double>(entries.size());
  state.counters["visible"] = static_cast<double>(visible);
}

BENCHMARK(tonight)
    ->Arg(160)
    ->Arg(2000)
    ->Arg(12000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(one_by_one)
    ->Arg(160)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
