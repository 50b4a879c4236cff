#!/usr/bin/env bash
# Our pass search beside skyfield's event finder (Debian's python3-skyfield) on the same
# element sets, observer and windows, in one run; prints the medians and the ratios.
#   bench/run_passes.sh [skyfield repetitions, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --build "$build" --target passes_bench >/dev/null
"$build/bin/passes_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=console --benchmark_out_format=json --benchmark_out="$tmp/ours.json"
echo
/usr/bin/python3 "$root/bench/passes_skyfield.py" "${1:-5}" >"$tmp/skyfield.json"

/usr/bin/python3 - "$tmp/ours.json" "$tmp/skyfield.json" <<'EOF'
import json, sys
ours = json.load(open(sys.argv[1]))
sky = json.load(open(sys.argv[2]))
medians = {b["run_name"]: b["real_time"] for b in ours["benchmarks"]
           if b.get("aggregate_name") == "median" and b["time_unit"] == "ms"}
print(f"skyfield {sky['skyfield']} find_events, median of its runs; ours: median wall time, both cores")
print(f"{'case':<14}{'ours ms':>10}{'skyfield ms':>14}{'skyfield/ours':>15}")
for case in ("iss_30d", "iss_14d", "molniya_30d"):
    mine = medians[f"both_cores/{case}/real_time"]
    theirs = sky[case]
    print(f"{case:<14}{mine:>10.2f}{theirs:>14.1f}{theirs / mine:>14.0f}x")
EOF
