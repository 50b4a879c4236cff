#!/usr/bin/env bash
# Our propagator beside satellite.js (npm, installed into a temporary folder, never into
# the project) on the same element sets, in one run; prints medians and ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --build "$build" --target sat_bench >/dev/null
npm install --prefix "$tmp" --no-audit --no-fund --silent satellite.js
echo "satellite.js $(node -p "require('$tmp/node_modules/satellite.js/package.json').version"), node $(node --version)"

"$build/bin/sat_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console --benchmark_out_format=json --benchmark_out="$tmp/ours.json"
# The script resolves 'satellite.js' from its own folder, so it runs from the temporary one.
cp "$root/bench/satjs_bench.mjs" "$tmp/"
node "$tmp/satjs_bench.mjs" >"$tmp/satjs.json"
echo
node "$root/bench/sat_compare.mjs" "$tmp/ours.json" "$tmp/satjs.json"
