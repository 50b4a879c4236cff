#!/usr/bin/env bash
# The search and snapshot benchmarks of two builds, one after the other in the same run, each
# pinned to the same two cores: the night's list, transits, the batch propagator beside the
# scalar one, and the sky snapshot. Medians of 5.
#   bench/two_builds.sh OLD_BIN_DIR NEW_BIN_DIR [CORES, default 2,3]
set -u
old=${1:?give the old build bin folder}
new=${2:?give the new build bin folder}
cores=${3:-2,3}
pin="taskset -c $cores"
agg=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
echo "load: $(uptime)"
run() {
  local name=$1 filter=$2
  for bin in "$old" "$new"; do
    echo "== $name, $bin"
    $pin "$bin/${name}" --benchmark_filter="$filter" "${agg[@]}" 2>&1 | grep median
  done
}
run tonight_bench '^tonight/(12000|2000|160)/'
run transits_bench 'visual_group|iss_30d'
run sat_bench 'batch|scalar/'
run sky_bench 'Snapshot'
echo "load: $(uptime)"
