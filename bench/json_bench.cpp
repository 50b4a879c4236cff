// The JSON writer on a snapshot-sized document: 60,000 stars written in field order (the
// stream's form) and with sorted keys (the GET form), each into one string.

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "platform/memory.hpp"

namespace {

// Compares ways of turning the same rows into JSON text. The rows come from a seeded generator,
// are built once and are then shared read-only by two writer functions that differ only in member
// order. The benchmark bodies time these writers singly or as a pair, with or without reserved
// space, and one variant walks the rows itself to reuse the formatted numbers. Each body touches
// the rows before its timed loop, so building them stays out of the result.
struct StarRow {
  int hip;
  std::optional<std::string> name;
  double mag;
  double altitude_deg;
  double azimuth_deg;
};

const std::vector<StarRow>& stars() {
  // Initialised before the rows below, so the allocator is already tuned when the first of them is
  // allocated.
  static const bool tuned = (orvane::app::tune_allocator(), true);  // as the program does
  (void)tuned;
  static const std::vector<StarRow> rows = [] {
    // The fixed seed gives each run the same rows, which keeps timings comparable between runs.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> alt(0.0, 90.0), az(0.0, 360.0), mag(-1.5, 9.0);
    std::vector<StarRow> v;
    v.reserve(60000);
    for (int i = 0; i < 60000; ++i) {
      // Rows 0, 25, 50 and so on up to 59,975 get a name, 2,400 in all; the others carry an empty
      // optional. Braces evaluate left to right, so the draws stay in the order magnitude,
      // altitude, azimuth.
      v.push_back(
          {i + 1,
           i % 25 == 0 ? std::optional<std::string>("Star " + std::to_string(i)) : std::nullopt,
           mag(rng), alt(rng), az(rng)});
    }
    return v;
  }();
  return rows;
}

void write_field_order(std::string& out) {
  orvane::json::JsonWriter w(out);
  w.begin_array();
  for (const StarRow& s : stars()) {
    w.begin_object()
        .member("hip", s.hip)
        .member("name", s.name)
        .member("mag", s.mag)
        .member("altitude_deg", s.altitude_deg)
        .member("azimuth_deg", s.azimuth_deg)
        .end_object();
  }
  w.end_array();
}

// The sorted order comes from the sequence of calls here, so a new member has to be placed
// alphabetically by hand.
void write_sorted(std::string& out) {
  orvane::json::JsonWriter w(out);
  w.begin_array();
  for (const StarRow& s : stars()) {
    w.begin_object()
        .member("altitude_deg", s.altitude_deg)
        .member("azimuth_deg", s.azimuth_deg)
        .member("hip", s.hip)
        .member("mag", s.mag)
        .member("name", s.name)
        .end_object();
  }
  w.end_array();
}

// Each snapshot gets a fresh string (clients keep the old ones), reserved once from the
// previous snapshot's length: growing a 5 MB string by doubling costs more than writing it.
std::size_t reserve_size(std::size_t last) { return last + last / 8; }

void BM_Stars60k_FieldOrder(benchmark::State& state) {
  stars();
  std::size_t last = 0;
  for (auto _ : state) {
    std::string out;
    // The first pass reserves nothing because last is 0. Later passes ask for an eighth more than
    // the previous length, for example 4,500,000 for 4,000,000, and the unchanged rows then fit
    // without regrowth.
    out.reserve(reserve_size(last));
    write_field_order(out);
    last = out.size();
    benchmark::DoNotOptimize(out.data());
  }
}

// The string starts empty on each pass, so the gap to the reserved variant is the cost of growing
// it.
void BM_Stars60k_FieldOrder_Unreserved(benchmark::State& state) {
  stars();
  for (auto _ : state) {
    std::string out;
    write_field_order(out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Stars60k_Sorted(benchmark::State& state) {
  stars();
  std::size_t last = 0;
  for (auto _ : state) {
    std::string out;
    out.reserve(reserve_size(last));
    write_sorted(out);
    last = out.size();
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Stars60k_BothForms(benchmark::State& state) {
  stars();
  std::size_t last_a = 0, last_b = 0;
  for (auto _ : state) {
    std::string a, b;
    a.reserve(reserve_size(last_a));
    b.reserve(reserve_size(last_b));
    write_field_order(a);
    write_sorted(b);
    last_a = a.size();
    last_b = b.size();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
}

// Both forms with each double formatted once and appended twice.
void BM_Stars60k_BothForms_SharedNumbers(benchmark::State& state) {
  stars();
  std::size_t last_a = 0, last_b = 0;
  using orvane::json::format_double;
  for (auto _ : state) {
    std::string a, b;
    a.reserve(reserve_size(last_a));
    b.reserve(reserve_size(last_b));
    orvane::json::JsonWriter wa(a), wb(b);
    wa.begin_array();
    wb.begin_array();
    for (const StarRow& s : stars()) {
      // Three conversions per row make 180,000 per pass, half of what two separate walks need. The
      // texts live for one row only, which is why both writers advance together.
      const auto mag = format_double(s.mag), alt = format_double(s.altitude_deg),
                 az = format_double(s.azimuth_deg);
      wa.begin_object().member("hip", s.hip).member("name", s.name).member("mag", mag);
      wa.member("altitude_deg", alt).member("azimuth_deg", az).end_object();
      wb.begin_object().member("altitude_deg", alt).member("azimuth_deg", az).member("hip", s.hip);
      wb.member("mag", mag).member("name", s.name).end_object();
    }
    wa.end_array();
    wb.end_array();
    last_a = a.size();
    last_b = b.size();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
}

BENCHMARK(BM_Stars60k_FieldOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stars60k_FieldOrder_Unreserved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stars60k_Sorted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stars60k_BothForms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stars60k_BothForms_SharedNumbers)->Unit(benchmark::kMillisecond);

}  // namespace
