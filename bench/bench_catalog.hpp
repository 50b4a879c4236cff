#pragma once

// Where the benchmarks find the 118,000-star catalogue that tools/fetch_bench_catalog.sh
// builds (never committed): ORVANE_BENCH_CATALOG, then the build tree's bench-data folder.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace orvane::bench {

inline std::optional<std::filesystem::path> big_catalog_path() {
  namespace fs = std::filesystem;
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("ORVANE_BENCH_CATALOG")) candidates.emplace_back(env);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(exe.parent_path().parent_path() / "bench-data/stars14.json");
  candidates.push_back(fs::path(ORVANE_SOURCE_DIR) / "build/bench-data/stars14.json");
  for (const auto& p : candidates) {
    if (fs::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

}  // namespace orvane::bench
