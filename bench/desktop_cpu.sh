#!/usr/bin/env bash
# CPU use of the desktop program while it merely shows the live sky: the `orvane` window
# (WebKitGTK) on a virtual display with the shipped star catalogue and the local
# element-service fixture, measured from /proc over a minute after it has settled. The
# figure is the CPU time of orvane and every process below it (the web processes)
# divided by the wall time, in percent of one core.
#
#   flock /tmp/orvane-13742.lock bench/desktop_cpu.sh [BUILD_DIR] [--seconds 60] [--settle 15]
#
# Needs port 13742 to itself, xvfb-run and a built `orvane` (BUILD_DIR defaults to build).
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=build
SECONDS_MEASURED=60
SETTLE=15
while (($#)); do
  case $1 in
    --seconds) SECONDS_MEASURED=$2; shift 2 ;;
    --settle) SETTLE=$2; shift 2 ;;
    --inside) break ;;
    *) BUILD_DIR=$1; shift ;;
  esac
done
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
PORT=13742
BASE=http://127.0.0.1:$PORT
who=desktop_cpu
# shellcheck source=bench/desktop_common.sh
source "$ROOT/bench/desktop_common.sh"

if [[ ${1:-} == --inside ]]; then
  work=$2
  XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share XDG_CACHE_HOME=$work/cache \
    NO_COLOR=1 "$BUILD_DIR/bin/orvane" 2>"$work/orvane.log" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
  wait_for_window "$pid" "$work/orvane.log"
  # Start-up (catalogue, first page load, first full drawing, first TLE download) is not
  # what a sky left open all night costs.
  sleep "$SETTLE"
  declare -A start thread_start
  for p in $(tree_pids "$pid"); do
    start[$p]=$(ticks_of "$p")
    for t in /proc/"$p"/task/*; do thread_start[$t]=$(ticks_of "${t#/proc/}"); done
  done
  t0=$(date +%s.%N)
  sleep "$SECONDS_MEASURED"
  t1=$(date +%s.%N)
  total=0
  lines=()
  for p in $(tree_pids "$pid"); do
    now=$(ticks_of "$p")
    used=$((now - ${start[$p]:-0}))
    total=$((total + used))
    lines+=("$(printf '  %-22s pid %-7s %6.2f%% of one core' "$(name_of "$p")" "$p" "$(echo "100 * $used / $HZ / ($t1 - $t0)" | bc -l)")")
  done
  wall=$(echo "$t1 - $t0" | bc -l)
  # Where the time went, by thread name (summed over threads of one name).
  declare -A by_thread
  for p in $(tree_pids "$pid"); do
    for t in /proc/"$p"/task/*; do
      used=$(($(ticks_of "${t#/proc/}") - ${thread_start[$t]:-0}))
      ((used > 0)) || continue
      name="$(name_of "$p")/$(cat "$t/comm" 2>/dev/null || echo gone)"
      by_thread[$name]=$((${by_thread[$name]:-0} + used))
    done
  done
  printf 'desktop program: %.2f%% of one core over %.0f s (%d processes; load average %s)\n' \
    "$(echo "100 * $total / $HZ / $wall" | bc -l)" "$wall" "${#lines[@]}" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%s\n' "${lines[@]}"
  echo "threads (busiest first):"
  for name in "${!by_thread[@]}"; do
    printf '  %6.2f%%  %s\n' "$(echo "100 * ${by_thread[$name]} / $HZ / $wall" | bc -l)" "$name"
  done | sort -rn | head -n 12
  exit 0
fi

check_desktop_ready

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-cpu.XXXXXX")
fixture=
cleanup() {
  stop_fixture
  rm -rf "$work"
}
trap cleanup EXIT
start_fixture "$work"

# xvfb-run reports the display server's end, not the script's: the figure is printed
# above, and any failure inside says so on standard error.
xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD_DIR" --seconds "$SECONDS_MEASURED" --settle "$SETTLE" --inside "$work" || true
