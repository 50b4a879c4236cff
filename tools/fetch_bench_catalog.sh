#!/usr/bin/env bash
# Builds the 118,000-star benchmark catalogue from d3-celestial's stars.14.json (installed
# into a temporary folder by the generator). The file is not committed; the benchmarks look
# for it at build/bench-data/stars14.json or at ORVANE_BENCH_CATALOG.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/bench-data/stars14.json}"
node tools/gen_star_catalog.mjs --stars stars.14.json --max-mag none --out "$out"
