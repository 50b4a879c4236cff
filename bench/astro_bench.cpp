// Astronomy hot paths and the catalogue loader.
//
// The 118,000-star cases need the catalogue built by tools/fetch_bench_catalog.sh (found at
// ORVANE_BENCH_CATALOG, or build/bench-data/stars14.json beside build/bin); without it they
// report a skip message and the rest still run.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>
#ifdef ORVANE_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "bench_catalog.hpp"
#include "catalog/star_catalog.hpp"
#include "orvane/core/bodies.hpp"
#include "orvane/core/planets.hpp"
#include "orvane/core/time.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr double bench_jd = 2460676.5;  // 2025-01-01 00:00 UTC

// The program loads its catalogue once, into fresh memory. By default the allocator would keep
// a freed large block for the next iteration and hide the page faults, which on this virtual
// machine are a large share of a load; a fixed mmap threshold returns every large block.
const bool fresh_memory_per_load = [] {
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  return true;
}();

using orvane::bench::big_catalog_path;

const std::vector<core::Star>* big_catalog() {
  static const std::optional<std::vector<core::Star>> stars =
      []() -> std::optional<std::vector<core::Star>> {
    const auto path = big_catalog_path();
    if (!path) return std::nullopt;
    auto parsed = app::read_star_catalog_file(*path);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
  }();
  return stars ? &*stars : nullptr;
}

constexpr const char* missing_message =
    "118,000-star catalogue absent: run tools/fetch_bench_catalog.sh (or set ORVANE_BENCH_CATALOG)";

std::optional<fs::path> big_catalog_path_or_skip(benchmark::State& state) {
  auto path = big_catalog_path();
  if (!path) state.SkipWithError(missing_message);
  return path;
}

void BM_EquatorialToHorizontal(benchmark::State& state) {
  const core::Observer obs = core::default_observer();
  double ra = 0.0;
  for (auto _ : state) {
    const core::AltAz aa = core::equatorial_to_horizontal(ra, 23.5, obs, bench_jd);
    benchmark::DoNotOptimize(aa);
    ra += 0.37;
    if (ra >= 360.0) ra -= 360.0;
  }
}
BENCHMARK(BM_EquatorialToHorizontal);

void BM_SevenBodiesAltAz(benchmark::State& state) {
  const core::Observer obs = core::default_observer();
  for (auto _ : state) {
    for (core::Body b : core::all_bodies) {
      const core::AltAz aa = core::body_alt_az(b, obs, bench_jd);
      benchmark::DoNotOptimize(aa);
    }
  }
}
BENCHMARK(BM_SevenBodiesAltAz);

void BM_BodyAltAz(benchmark::State& state) {
  const core::Observer obs = core::default_observer();
  const auto body = static_cast<core::Body>(state.range(0));
  state.SetLabel(std::string(core::body_name(body)));
  for (auto _ : state) benchmark::DoNotOptimize(core::body_alt_az(body, obs, bench_jd));
}
BENCHMARK(BM_BodyAltAz)->DenseRange(0, 6);

// The per-snapshot walk: every star converted, those above the horizon kept. `convert` gets
// the star and returns its AltAz.
template <class Convert>
void star_loop(benchmark::State& state, Convert convert) {
  if (!big_catalog_path_or_skip(state)) return;
  const auto* stars = big_catalog();
  if (stars == nullptr) {
    state.SkipWithError("the 118,000-star catalogue does not load");
    return;
  }
  std::vector<std::pair<const core::Star*, core::AltAz>> visible;
  visible.reserve(stars->size());
  for (auto _ : state) {
    visible.clear();
    convert.start();
    for (const core::Star& s : *stars) {
      const core::AltAz aa = convert(s);
      if (aa.altitude_deg > 0.0) visible.emplace_back(&s, aa);
    }
    benchmark::DoNotOptimize(visible.data());
  }
  state.counters["stars"] = static_cast<double>(stars->size());
  state.counters["visible"] = static_cast<double>(visible.size());
}

void BM_StarLoop118k(benchmark::State& state) {
  struct {
    core::Observer obs = core::default_observer();
    void start() {}
    core::AltAz operator()(const core::Star& s) const {
      return core::equatorial_to_horizontal(s.ra_deg, s.dec_deg, obs, bench_jd);
    }
  } per_call;
  star_loop(state, per_call);
}
BENCHMARK(BM_StarLoop118k)->Unit(benchmark::kMillisecond);

// The same walk with the observer's frame built once per snapshot.
void BM_StarLoopFramed118k(benchmark::State& state) {
  struct {
    core::HorizontalFrame frame;
    void start() { frame = core::horizontal_frame(core::default_observer(), bench_jd); }
    core::AltAz operator()(const core::Star& s) const {
      return core::to_horizontal(frame, s.ra_deg, s.dec_deg);
    }
  } framed;
  star_loop(state, framed);
}
BENCHMARK(BM_StarLoopFramed118k)->Unit(benchmark::kMillisecond);

void BM_LoadCatalog118k(benchmark::State& state) {
  const auto path = big_catalog_path_or_skip(state);
  if (!path) return;
  std::size_t count = 0;
  for (auto _ : state) {
    auto stars = app::read_star_catalog_file(*path);
    if (!stars) {
      state.SkipWithError(stars.error().c_str());
      return;
    }
    count = stars->size();
    benchmark::DoNotOptimize(stars->data());
  }
  state.counters["stars"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(*path)));
}
BENCHMARK(BM_LoadCatalog118k)->Unit(benchmark::kMillisecond);

// The alternatives weighed for the loader, on the same file (already in memory): nlohmann's
// lexer alone (the floor of the chosen reader) and simdjson's DOM with a fresh parser, which
// is what one load would pay, walking the records without the format checks.
void BM_NlohmannAcceptOnly118k(benchmark::State& state) {
  const auto path = big_catalog_path_or_skip(state);
  if (!path) return;
  std::ostringstream buf;
  buf << std::ifstream(*path, std::ios::binary).rdbuf();
  const std::string text = buf.str();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::accept(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannAcceptOnly118k)->Unit(benchmark::kMillisecond);

#ifdef ORVANE_HAVE_SIMDJSON
void BM_SimdjsonDom118k(benchmark::State& state) {
  const auto path = big_catalog_path_or_skip(state);
  if (!path) return;
  simdjson::padded_string text;
  if (simdjson::padded_string::load(path->string()).get(text)) {
    state.SkipWithError("cannot read the catalogue");
    return;
  }
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text).get(root)) {
      state.SkipWithError("simdjson rejected the catalogue");
      return;
    }
    std::vector<core::Star> stars;
    stars.reserve(simdjson::dom::array(root).size());
    for (simdjson::dom::object o : simdjson::dom::array(root)) {
      core::Star s;
      s.hip = static_cast<std::int32_t>(std::int64_t(o["hip"]));
      s.ra_deg = double(o["ra_deg"]);
      s.dec_deg = double(o["dec_deg"]);
      s.mag = double(o["mag"]);
      stars.push_back(std::move(s));
    }
    benchmark::DoNotOptimize(stars.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonDom118k)->Unit(benchmark::kMillisecond);
#endif

void BM_LoadShippedCatalog(benchmark::State& state) {
  const fs::path path = fs::path(ORVANE_SOURCE_DIR) / "data/hipparcos_full.json";
  for (auto _ : state) {
    auto stars = app::read_star_catalog_file(path);
    if (!stars) {
      state.SkipWithError(stars.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(stars->data());
  }
}
BENCHMARK(BM_LoadShippedCatalog)->Unit(benchmark::kMillisecond);

}  // namespace
