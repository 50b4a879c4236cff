#!/usr/bin/env bash
# The snapshot benchmarks, then the serialisation of the 60,000-star snapshot beside node's
# JSON.stringify of the same document, in the same run; prints the ratio.
#
#   bench/run_sky.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
doc="$(mktemp --suffix=.json)"
out="$(mktemp)"
trap 'rm -f "$doc" "$out"' EXIT

ORVANE_SKY_DUMP="$doc" "$build/bin/sky_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console --benchmark_out="$out" --benchmark_out_format=json
node bench/sky_stringify.mjs "$doc" 30 | tee "$out.node"

node - "$out" "$out.node" <<'JS'
const fs = require("fs");
const [benchFile, nodeFile] = process.argv.slice(2);
const bench = JSON.parse(fs.readFileSync(benchFile, "utf8"));
const median = (name) => {
  const b = bench.benchmarks.find((x) => x.run_name === name && x.aggregate_name === "median");
  return b ? b.real_time : NaN;  // milliseconds (the cases report in ms)
};
const nodeMs = Number(/stringify_ms (\S+)/.exec(fs.readFileSync(nodeFile, "utf8"))[1]);
const both = median("BM_SerializeBothForms_60kStars");
const one = median("BM_SerializeStreamForm_60kStars");
console.log(`both forms ${both.toFixed(2)} ms (goal <= 25), one form ${one.toFixed(2)} ms, node JSON.stringify ${nodeMs.toFixed(2)} ms`);
console.log(`ratio node stringify / one form: ${(nodeMs / one).toFixed(2)}x (goal >= 4)`);
console.log(`ratio node stringify / both forms: ${(nodeMs / both).toFixed(2)}x`);
JS
rm -f "$out.node"
