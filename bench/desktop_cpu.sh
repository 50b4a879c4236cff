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
HZ=$(getconf CLK_TCK)

# CPU ticks (user + system) of a process and of every live process below it.
tree_pids() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}
ticks_of() {
  # Fields 14 and 15 of /proc/PID/stat; the command name (field 2) may hold spaces.
  local stat
  stat=$(cat /proc/"$1"/stat 2>/dev/null) || { echo 0; return; }
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  echo $((f[11] + f[12]))
}
name_of() { cat /proc/"$1"/comm 2>/dev/null || echo gone; }

if [[ ${1:-} == --inside ]]; then
  work=$2
  XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share XDG_CACHE_HOME=$work/cache \
    NO_COLOR=1 "$BUILD_DIR/bin/orvane" 2>"$work/orvane.log" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
  for _ in $(seq 150); do
    curl -fsS -o /dev/null "$BASE/api/v1/health" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { echo "desktop_cpu: orvane ended early; its log:" >&2; tail -n 20 "$work/orvane.log" >&2; exit 1; }
    sleep 0.2
  done
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Orvane$' >/dev/null 2>&1 && break
    sleep 0.2
  done
  xdotool search --onlyvisible --name '^Orvane$' >/dev/null 2>&1 || { echo "desktop_cpu: no window titled Orvane" >&2; exit 1; }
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

for tool in xvfb-run xdotool curl bc python3; do
  command -v "$tool" >/dev/null || { echo "desktop_cpu: $tool is missing (make setup installs it)" >&2; exit 1; }
done
[[ -x $BUILD_DIR/bin/orvane ]] || { echo "desktop_cpu: $BUILD_DIR/bin/orvane has not been built" >&2; exit 1; }
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "desktop_cpu: port $PORT is taken; run under flock /tmp/orvane-13742.lock with nothing else on it" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-cpu.XXXXXX")
fixture=
cleanup() {
  [[ -n $fixture ]] && kill "$fixture" 2>/dev/null && wait "$fixture" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
python3 tools/fixture_element_service.py --port 0 --port-file "$work/fixture.port" >"$work/fixture.log" 2>&1 &
fixture=$!
for _ in $(seq 100); do
  [[ -s $work/fixture.port ]] && break
  sleep 0.1
done
[[ -s $work/fixture.port ]] || { echo "desktop_cpu: the element-service fixture wrote no port" >&2; exit 1; }
export ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:$(cat "$work/fixture.port")

# xvfb-run reports the display server's end, not the script's: the figure is printed
# above, and any failure inside says so on standard error.
xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD_DIR" --seconds "$SECONDS_MEASURED" --settle "$SETTLE" --inside "$work" || true
