// One GET /api/v1/sky/constellations (the query read, the figures turned to the horizon and
// cut, the JSON written) against the goal of 2 ms, with the shipped figure file; beside it,
// the core computation alone and the Sun endpoint. The baseline in the same run: turning the
// shipped star catalogue to the horizon, which the publisher does every 3 s.
//
//   cmake --build build --target constellations_bench
//   build/bin/constellations_bench --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/sky_figures.hpp"
#include "catalog/constellations.hpp"
#include "catalog/star_catalog.hpp"
#include "orvane/core/constellations.hpp"
#include "orvane/core/sky.hpp"

namespace {

using namespace std::chrono;
namespace core = orvane::core;
namespace app = orvane::app;
namespace fs = std::filesystem;

const app::UtcInstant bench_instant = sys_days{year{2026} / December / 16} + 3h + 123456789ns;
const app::UtcClock fixed_clock = [] { return bench_instant; };

const std::vector<core::Constellation>& figures() {
  static const std::vector<core::Constellation> f = [] {
    std::ifstream in(fs::path(ORVANE_SOURCE_DIR) / "data/constellations.json");
    std::ostringstream text;
    text << in.rdbuf();
    return app::parse_constellations(text.str()).value();
  }();
  return f;
}

void BM_ConstellationsRequest(benchmark::State& state) {
  const app::ObserverCell observer(core::default_observer());
  app::Request request;
  request.query = "utc=2026-12-16T03:00:00Z";
  std::size_t bytes = 0;
  for (auto _ : state) {
    const app::Response r = app::get_constellations(request, observer, figures(), fixed_clock);
    bytes = std::get<std::string>(r.body).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ConstellationsRequest)->Unit(benchmark::kMicrosecond);

void BM_ConstellationsInSky(benchmark::State& state) {
  const double jd = 2461390.625;
  for (auto _ : state) {
    auto sky = core::constellations_in_sky(figures(), core::default_observer(), jd);
    benchmark::DoNotOptimize(sky);
  }
}
BENCHMARK(BM_ConstellationsInSky)->Unit(benchmark::kMicrosecond);

void BM_SunRequest(benchmark::State& state) {
  const app::ObserverCell observer(core::default_observer());
  app::Request request;
  for (auto _ : state) {
    auto r = app::get_sun(request, observer, fixed_clock);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SunRequest)->Unit(benchmark::kMicrosecond);

void BM_BaselineShippedStarsToHorizon(benchmark::State& state) {
  static const std::vector<core::Star> stars =
      app::read_star_catalog_file(fs::path(ORVANE_SOURCE_DIR) / "data/hipparcos_full.json").value();
  for (auto _ : state) {
    auto visible = core::collect_stars(stars, core::default_observer(), 2461390.625);
    benchmark::DoNotOptimize(visible);
  }
}
BENCHMARK(BM_BaselineShippedStarsToHorizon)->Unit(benchmark::kMicrosecond);

}  // namespace
