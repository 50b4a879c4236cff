// The cost of one sky snapshot (the publisher's work per tick) and of writing its two JSON
// forms (done once per snapshot, whatever the number of clients).
//
// The 118,000-star cases use the catalogue built by tools/fetch_bench_catalog.sh (found at
// ORVANE_BENCH_CATALOG, or build/bench-data/stars14.json); without it they use a synthetic
// catalogue of the same size (uniform over the sphere, one star in twenty named) and say so in
// their label. bench/run_sky.sh runs the serialisation beside node's JSON.stringify.
//
// ORVANE_SKY_DUMP=FILE makes the serialisation case write its 60,000-star document (stream
// form) to FILE, for the node comparison.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include "api/sky_at.hpp"
#include "bench_catalog.hpp"
#include "catalog/star_catalog.hpp"
#include "orvane/core/sat/position.hpp"
#include "orvane/core/time.hpp"
#include "orvane/core/units.hpp"
#include "platform/memory.hpp"
#include "sky/snapshot.hpp"

namespace {

using namespace std::chrono;
namespace core = orvane::core;
namespace app = orvane::app;
namespace fs = std::filesystem;

const sys_time<nanoseconds> bench_instant = sys_days{year{2025} / March / 20} + 21h + 123456789ns;
const app::UtcClock fixed_clock = [] { return bench_instant; };
const bool allocator_tuned = (app::tune_allocator(), true);  // as orvane-server does at start

std::vector<core::Star> shipped_catalog() {
  auto stars =
      app::read_star_catalog_file(fs::path(ORVANE_SOURCE_DIR) / "data/hipparcos_full.json");
  if (!stars) std::abort();
  return *stars;
}

using orvane::bench::big_catalog_path;

struct BigCatalog {
  std::vector<core::Star> stars;
  const char* source;
};

const BigCatalog& big_catalog() {
  static const BigCatalog catalog = [] {
    if (const auto path = big_catalog_path()) {
      if (auto stars = app::read_star_catalog_file(*path))
        return BigCatalog{std::move(*stars), "stars.14"};
    }
    std::mt19937_64 rng(14);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    BigCatalog synthetic{{}, "synthetic"};
    for (int i = 0; i < 118'000; ++i) {
      const double ra = 360.0 * u(rng);
      const double dec = std::asin(2.0 * u(rng) - 1.0) * core::rad_to_deg;
      synthetic.stars.push_back(
          {i + 1,
           i % 20 == 0 ? std::optional<std::string>("HIP " + std::to_string(i + 1)) : std::nullopt,
           ra, dec, -1.5 + 15.5 * u(rng)});
    }
    return synthetic;
  }();
  return catalog;
}

// A mix like a real element list: mostly low orbits, some high and deep-space ones, a few
// geostationary (resonant) ones. Epochs a day before the bench instant.
std::vector<core::TleEntry> satellites(int n) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<core::TleEntry> out;
  for (int i = 0; i < n; ++i) {
    core::ElementSet e;
    e.epoch_utc = bench_instant - 24h - minutes(i % 600);
    const int kind = i % 20;
    if (kind < 17) {  // low earth orbit
      e.mean_motion_rev_per_day = 14.0 + 1.8 * u(rng);
      e.eccentricity = 0.02 * u(rng);
      e.inclination_deg = 40.0 + 60.0 * u(rng);
      e.bstar = 1e-4 * u(rng);
    } else if (kind < 19) {  // semi-synchronous, eccentric
      e.mean_motion_rev_per_day = 2.0 + 0.02 * u(rng);
      e.eccentricity = 0.6 + 0.1 * u(rng);
      e.inclination_deg = 63.4;
    } else {  // geostationary
      e.mean_motion_rev_per_day = 1.0027 + 0.0001 * u(rng);
      e.eccentricity = 0.0005 * u(rng);
      e.inclination_deg = 0.1 * u(rng);
    }
    e.right_ascension_deg = 360.0 * u(rng);
    e.argument_of_perigee_deg = 360.0 * u(rng);
    e.mean_anomaly_deg = 360.0 * u(rng);
    out.push_back({"SAT " + std::to_string(i), e});
  }
  return out;
}

// How the satellites of a snapshot are computed: as the publisher does (prepared propagators
// and their lanes' screen), every prepared one on the scalar path, or each created afresh.
enum class Satellites { screened, scalar_path, fresh };

void snapshot(benchmark::State& state, const std::vector<core::Star>& stars, int satellite_count,
              Satellites how = Satellites::screened) {
  const auto tles = satellites(satellite_count);
  const core::Observer observer = core::default_observer();
  app::PreparedTleCache cache;
  cache.update(tles);  // the steady state: the list was prepared on an earlier tick
  cache.screen();
  std::size_t stars_up = 0;
  std::size_t satellites_up = 0;
  for (auto _ : state) {
    auto sky = how == Satellites::screened
                   ? app::build_sky_state(observer, stars, tles, cache, fixed_clock)
               : how == Satellites::scalar_path
                   ? app::build_sky_state(observer, stars, tles, cache.update(tles), fixed_clock)
                   : app::build_sky_state(observer, stars, tles, fixed_clock);
    stars_up = sky->stars.size();
    satellites_up = sky->satellites.size();
    benchmark::DoNotOptimize(sky);
  }
  state.counters["stars_up"] = static_cast<double>(stars_up);
  state.counters["satellites_up"] = static_cast<double>(satellites_up);
}

void BM_Snapshot_ShippedCatalog_150Satellites(benchmark::State& state) {
  static const auto stars = shipped_catalog();
  snapshot(state, stars, 150);
}
BENCHMARK(BM_Snapshot_ShippedCatalog_150Satellites)->Unit(benchmark::kMillisecond);

// A full element list over the shipped stars, as the publisher computes it and with every
// satellite on the scalar path (what the lanes' screen saves, in the same run).
void BM_Snapshot_ShippedCatalog_2kSatellites(benchmark::State& state) {
  static const auto stars = shipped_catalog();
  snapshot(state, stars, 2'000);
}
BENCHMARK(BM_Snapshot_ShippedCatalog_2kSatellites)->Unit(benchmark::kMillisecond);

void BM_Snapshot_ShippedCatalog_2kSatellites_ScalarPath(benchmark::State& state) {
  static const auto stars = shipped_catalog();
  snapshot(state, stars, 2'000, Satellites::scalar_path);
}
BENCHMARK(BM_Snapshot_ShippedCatalog_2kSatellites_ScalarPath)->Unit(benchmark::kMillisecond);

void BM_Snapshot_ShippedCatalog_12kSatellites(benchmark::State& state) {
  static const auto stars = shipped_catalog();
  snapshot(state, stars, 12'000);
}
BENCHMARK(BM_Snapshot_ShippedCatalog_12kSatellites)->Unit(benchmark::kMillisecond);

void BM_Snapshot_ShippedCatalog_12kSatellites_ScalarPath(benchmark::State& state) {
  static const auto stars = shipped_catalog();
  snapshot(state, stars, 12'000, Satellites::scalar_path);
}
BENCHMARK(BM_Snapshot_ShippedCatalog_12kSatellites_ScalarPath)->Unit(benchmark::kMillisecond);

void BM_Snapshot_118kStars_10kSatellites(benchmark::State& state) {
  state.SetLabel(big_catalog().source);
  snapshot(state, big_catalog().stars, 10'000);
}
BENCHMARK(BM_Snapshot_118kStars_10kSatellites)->Unit(benchmark::kMillisecond);

// The same without keeping the propagators: each one created afresh on every tick.
void BM_Snapshot_118kStars_10kSatellites_FreshPropagators(benchmark::State& state) {
  state.SetLabel(big_catalog().source);
  snapshot(state, big_catalog().stars, 10'000, Satellites::fresh);
}
BENCHMARK(BM_Snapshot_118kStars_10kSatellites_FreshPropagators)->Unit(benchmark::kMillisecond);

// What the publisher does when a refresh has just brought a new list of 10,000: the
// propagators, then their lanes.
void BM_PrepareNewList_10kSatellites(benchmark::State& state) {
  const auto tles = satellites(10'000);
  for (auto _ : state) {
    app::PreparedTleCache cache;
    benchmark::DoNotOptimize(cache.update(tles));
    benchmark::DoNotOptimize(&cache.screen());
  }
}
BENCHMARK(BM_PrepareNewList_10kSatellites)->Unit(benchmark::kMillisecond);

core::SkyState snapshot_with_60k_stars() {
  const auto& big = big_catalog().stars;
  auto sky = app::build_sky_state(core::default_observer(), big, satellites(150), fixed_clock);
  // Half the catalogue is up; the list is cycled to exactly 60,000 entries.
  const std::size_t up = sky->stars.size();
  for (std::size_t i = 0; sky->stars.size() < 60'000; ++i) sky->stars.push_back(sky->stars[i % up]);
  sky->stars.resize(60'000);
  return *sky;
}

void BM_SerializeBothForms_60kStars(benchmark::State& state) {
  benchmark::DoNotOptimize(allocator_tuned);
  state.SetLabel(big_catalog().source);
  const core::SkyState sky = snapshot_with_60k_stars();
  if (const char* dump = std::getenv("ORVANE_SKY_DUMP")) {
    std::string text;
    orvane::json::JsonWriter w(text);
    app::write_sky_state(w, sky);
    std::ofstream(dump, std::ios::binary) << text;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    core::SkyState copy = sky;
    state.ResumeTiming();
    const app::SkyValue published = app::publish_form(std::move(copy));
    bytes = published->event->size() + published->sorted_json->size();
    state.PauseTiming();
    { app::SkyValue release = published; }
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerializeBothForms_60kStars)->Unit(benchmark::kMillisecond);

// One form alone, to set beside node's single JSON.stringify.
void BM_SerializeStreamForm_60kStars(benchmark::State& state) {
  const core::SkyState sky = snapshot_with_60k_stars();
  for (auto _ : state) {
    std::string text;
    text.reserve(sky.stars.size() * 110);
    orvane::json::JsonWriter w(text);
    app::write_sky_state(w, sky);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SerializeStreamForm_60kStars)->Unit(benchmark::kMillisecond);

// GET /api/v1/sky/at: reading the query, a snapshot with fresh propagators (the request has no
// cache to lean on) and its sorted JSON; the whole answer but the socket. Goal: 5 ms.
void BM_SkyAt_ShippedCatalog_150Satellites(benchmark::State& state) {
  static const auto stars = shipped_catalog();
  const auto tles = satellites(150);
  const core::Observer observer = core::default_observer();
  const std::string query = "utc=" + core::format_utc_z(bench_instant + 2h);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto at = app::read_utc_query(query, bench_instant, app::UtcParam::required);
    const app::Response r = app::sky_at_response(*at, observer, stars, tles);
    bytes = r.body_size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SkyAt_ShippedCatalog_150Satellites)->Unit(benchmark::kMillisecond);

}  // namespace
