#!/usr/bin/env bash
# 30-day ISS-like sightings beside the 30-day pass search of the same run, and the
# /api/v1/satellites answer for 10,000 entries; prints medians (CPU time of every thread of
# the process, and wall time), the ratio and the goals, with the load average.
#   bench/run_sightings.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --build "$build" --target sightings_bench >/dev/null
uptime
"$build/bin/sightings_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console --benchmark_out_format=json --benchmark_out="$tmp/out.json"

/usr/bin/python3 - "$tmp/out.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
med = {b["run_name"].split("/")[0]: b for b in runs if b.get("aggregate_name") == "median"}
print()
for cores in ("both_cores", "one_core"):
    p, s = med[f"passes_{cores}"], med[f"sightings_{cores}"]
    print(f"{cores:<11} passes {p['cpu_time']:.2f} ms cpu ({p['real_time']:.2f} wall), "
          f"sightings {s['cpu_time']:.2f} ms cpu ({s['real_time']:.2f} wall): "
          f"ratio {s['cpu_time'] / p['cpu_time']:.2f} cpu, {s['real_time'] / p['real_time']:.2f} wall (goal <= 2)")
if "satellites_10000" in med:
    b = med["satellites_10000"]
    print(f"/satellites, 10,000 entries: {b['cpu_time']:.2f} ms cpu ({b['real_time']:.2f} wall) (goal <= 5)")
PY
