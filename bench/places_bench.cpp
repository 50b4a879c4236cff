// The place search behind GET /api/v1/places (goal: 2 ms per query), the nearest place behind
// GET /api/v1/places/nearest (goal: 1 ms), and building the gazetteer's index at start-up.
//
//   cmake --build build --target places_bench
//   build/bin/places_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "api/places.hpp"
#include "places/gazetteer.hpp"

namespace {

using namespace orvane::app;

std::string shipped_text() {
  std::ifstream in(std::filesystem::path(ORVANE_SOURCE_DIR) / "data/places.tsv", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const Gazetteer& shipped() {
  static const Gazetteer g = Gazetteer::parse(shipped_text()).value();
  return g;
}

// What a user types, one key at a time, from one letter (the widest range of the index) to
// a narrowed name; the answer's JSON is part of the cost.
void BM_PlaceSearch(benchmark::State& state, const char* text) {
  const Gazetteer& g = shipped();
  for (auto _ : state) {
    const auto q = read_place_query(text);
    const auto found = g.search(*q, default_places_limit);
    std::string body = places_json(found);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK_CAPTURE(BM_PlaceSearch, one_letter_s, "s")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlaceSearch, two_letters_sa, "sa")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlaceSearch, sao_p, "sao p")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlaceSearch, zurich_accented, "Zürich")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlaceSearch, one_letter_narrowed, "s, us")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlaceSearch, paris_us, "paris, united states")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlaceSearch, nothing_found, "qqqzzz")->Unit(benchmark::kMicrosecond);

// The nearest place to typed coordinates, with its answer's JSON: every place is looked at,
// so where the point is barely matters; a city, the open ocean and a pole for the record.
void BM_NearestPlace(benchmark::State& state, double latitude_deg, double longitude_deg) {
  const Gazetteer& g = shipped();
  for (auto _ : state) {
    std::string body = nearest_place_json(g.nearest(latitude_deg, longitude_deg));
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK_CAPTURE(BM_NearestPlace, tokyo, 35.6895, 139.69171)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NearestPlace, open_pacific, 0.0, -140.0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NearestPlace, south_pole, -90.0, 0.0)->Unit(benchmark::kMicrosecond);

// Start-up: parsing data/places.tsv and building the index.
void BM_GazetteerParse(benchmark::State& state) {
  const std::string text = shipped_text();
  for (auto _ : state) {
    auto g = Gazetteer::parse(text);
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_GazetteerParse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
