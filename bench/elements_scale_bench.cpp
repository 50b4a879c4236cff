// The backend with the largest element lists: 12,000 element sets (about the size of the
// service's active catalogue), read from OMM JSON, propagated into a snapshot and published,
// and listed by /api/v1/satellites. Goals: reading <= 60 ms, snapshot built and published
// <= 30 ms, the satellites list <= 10 ms; and the stream's bytes per update follow the
// satellites above the horizon, not the list (the counters say how many of each). The world
// map's sub-point table (/api/v1/subpoints): <= 5 ms on the compute pool and <= 40 bytes a
// satellite; on one thread beside it, for the ratio.
//
// The element sets are made here, deterministic: low orbits of many inclinations, a share of
// medium and geosynchronous ones, numbers above 99999 for a third of them, epochs a day old.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "api/satellites.hpp"
#include "api/sightings.hpp"
#include "api/subpoints.hpp"
#include "catalog/standard_magnitudes.hpp"
#include "concurrency/compute_pool.hpp"
#include "elements/omm_text.hpp"
#include "orvane/core/sat/omm.hpp"
#include "orvane/core/time.hpp"
#include "platform/memory.hpp"
#include "sky/snapshot.hpp"

namespace {

using namespace std::chrono;
namespace core = orvane::core;
namespace app = orvane::app;

constexpr std::size_t element_sets = 12'000;
const sys_time<nanoseconds> bench_instant = sys_days{year{2026} / December / 16} + 21h;
const app::UtcClock fixed_clock = [] { return bench_instant; };
const bool allocator_tuned = (app::tune_allocator(), true);  // as orvane-server does at start

std::vector<core::TleEntry> made_list(std::size_t count) {
  std::mt19937_64 rng(24);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<core::TleEntry> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    core::ElementSet e;
    e.catalog_number = i % 3 == 0 ? 100'000 + i : 20'000 + i;
    e.object_name = "OBJECT " + std::to_string(e.catalog_number);
    e.international_designator = "2026-" + std::to_string(100 + i % 800) + "A";
    e.epoch_utc = floor<microseconds>(bench_instant - hours(24) + seconds(i));
    const double kind = u(rng);
    if (kind < 0.9) {
      e.mean_motion_rev_per_day = 14.0 + 1.6 * u(rng);
      e.inclination_deg = 40.0 + 58.0 * u(rng);
      e.eccentricity = 0.002 * u(rng);
      e.bstar = 1e-4 * u(rng);
    } else if (kind < 0.95) {
      e.mean_motion_rev_per_day = 2.00563;
      e.inclination_deg = 55.0;
      e.eccentricity = 0.01 * u(rng);
    } else {
      e.mean_motion_rev_per_day = 1.00273791;
      e.inclination_deg = 0.1 * u(rng);
      e.eccentricity = 0.0003;
    }
    e.right_ascension_deg = 360.0 * u(rng);
    e.argument_of_perigee_deg = 360.0 * u(rng);
    e.mean_anomaly_deg = 360.0 * u(rng);
    e.mean_motion_dot = 1e-5 * u(rng);
    e.element_set_number = 999;
    e.revolution_number = 1000 + i;
    out.push_back({e.object_name, e, {"active"}});
  }
  return out;
}

const std::string& omm_fixture() {
  static const std::string text = app::omm_json_text(made_list(element_sets));
  return text;
}

const std::vector<core::TleEntry>& read_list() {
  static const std::vector<core::TleEntry> list = core::read_omm_json(omm_fixture()).entries;
  return list;
}

void BM_ReadOmmJson_12k(benchmark::State& state) {
  const std::string& text = omm_fixture();
  std::size_t read = 0;
  for (auto _ : state) {
    core::ElementRead r = core::read_element_text(text);
    read = r.entries.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["element_sets"] = static_cast<double>(read);
  state.counters["megabytes"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadOmmJson_12k)->Unit(benchmark::kMillisecond);

// One publisher tick: the snapshot with the shipped star count left out (its cost is measured
// by sky_bench), propagators prepared on an earlier tick, then both wire forms written.
void BM_SnapshotAndPublish_12kSatellites(benchmark::State& state) {
  const auto& tles = read_list();
  const core::Observer observer = core::default_observer();
  app::PreparedTleCache cache;
  cache.update(tles);
  std::size_t up = 0;
  std::size_t event_bytes = 0;
  for (auto _ : state) {
    auto sky = app::build_sky_state(observer, {}, tles, cache.update(tles), fixed_clock);
    // Above the horizon, whether or not the map's cap left some out of the event.
    up = static_cast<std::size_t>(sky->satellites_above_horizon.value_or(sky->satellites.size()));
    app::SkyValue published = app::publish_form(std::move(*sky));
    event_bytes = published->event->size();
    benchmark::DoNotOptimize(published);
  }
  state.counters["satellites"] = static_cast<double>(tles.size());
  state.counters["satellites_up"] = static_cast<double>(up);
  state.counters["event_bytes"] = static_cast<double>(event_bytes);
  state.counters["event_bytes_per_satellite_up"] =
      up > 0 ? static_cast<double>(event_bytes) / static_cast<double>(up) : 0.0;
}
BENCHMARK(BM_SnapshotAndPublish_12kSatellites)->Unit(benchmark::kMillisecond);

void BM_SatellitesList_12k(benchmark::State& state) {
  const auto& tles = read_list();
  const app::StandardMagnitudes magnitudes({{25544, -1.8}});
  const auto since_1970 = bench_instant.time_since_epoch();
  const auto whole_s = floor<seconds>(since_1970);
  const double now_jd =
      core::julian_date_from_unix(whole_s.count(), (since_1970 - whole_s).count());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string body = app::satellites_json(tles, magnitudes, now_jd);
    bytes = body.size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SatellitesList_12k)->Unit(benchmark::kMillisecond);

// The whole answer as the server builds it, the propagators kept from an earlier request.
void subpoints_table(benchmark::State& state, orvane::core::IndexRunner& runner) {
  const auto& tles = read_list();
  app::SubpointPropagators propagators;
  app::subpoints_response(bench_instant, tles, propagators, runner);
  std::size_t bytes = 0;
  for (auto _ : state) {
    app::Response r = app::subpoints_response(bench_instant, tles, propagators, runner);
    bytes = std::get<std::string>(r.body).size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["satellites"] = static_cast<double>(tles.size());
  state.counters["bytes_per_satellite"] =
      static_cast<double>(bytes) / static_cast<double>(tles.size());
}

void BM_Subpoints_12k_ComputePool(benchmark::State& state) {
  subpoints_table(state, app::ComputePool::shared());
  state.counters["threads"] = app::ComputePool::shared().threads();
}
BENCHMARK(BM_Subpoints_12k_ComputePool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Subpoints_12k_OneThread(benchmark::State& state) {
  core::InlineRunner inline_runner;
  subpoints_table(state, inline_runner);
}
BENCHMARK(BM_Subpoints_12k_OneThread)->Unit(benchmark::kMillisecond);

}  // namespace
