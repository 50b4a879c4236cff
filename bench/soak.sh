#!/usr/bin/env bash
# A night with the window open: the `orvane` desktop program (WebKitGTK) on a virtual display,
# fed by the local element-service fixture with 200 satellites, left running for a given time.
# Every minute it samples, for orvane and every process below it (the web view's WebKit
# processes): resident memory, CPU use over the minute (percent of one core, as
# bench/desktop_cpu.sh counts it), open file descriptors and threads; and, from an event
# stream of its own, how many "sky" events came in the minute and the longest gap between two.
# At the end one summary line per process gives the memory drift in MB/h (least squares over
# the samples after the first 10 minutes, when start-up is done), and a last line the worst of
# them with the stream's longest gap.
#
#   flock /tmp/orvane-13742.lock bench/soak.sh [BUILD_DIR] [--duration 8h] [--interval 60]
#       [--skip 10m] [--out DIR]
#
# Durations take s, m or h. The samples go to DIR/samples.tsv and DIR/stream.tsv (DIR defaults
# to a new folder under $TMPDIR, kept and named at the end), the program's log to
# DIR/orvane.log. Needs port 13742 to itself, xvfb-run, xdotool and a built `orvane`
# (BUILD_DIR defaults to build). To keep it off the machine's network and port:
#   unshare -n sh -c 'ip link set lo up; bench/soak.sh --duration 8h'
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=build
DURATION=8h
INTERVAL=60
SKIP=10m
OUT=
while (($#)); do
  case $1 in
    --duration) DURATION=$2; shift 2 ;;
    --interval) INTERVAL=$2; shift 2 ;;
    --skip) SKIP=$2; shift 2 ;;
    --out) OUT=$2; shift 2 ;;
    --inside) break ;;
    -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) BUILD_DIR=$1; shift ;;
  esac
done
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
PORT=13742
BASE=http://127.0.0.1:$PORT
# The fixture's own satellites and this many filler low orbiters make 200.
FIXTURE_OWN_SATELLITES=11
SATELLITES=200

seconds_of() {
  local d=$1
  case $d in
    *h) echo $((${d%h} * 3600)) ;;
    *m) echo $((${d%m} * 60)) ;;
    *s) echo "${d%s}" ;;
    *[!0-9]* | '') echo "soak: not a duration: $d (use s, m or h)" >&2; exit 2 ;;
    *) echo "$d" ;;
  esac
}
DURATION_S=$(seconds_of "$DURATION")
SKIP_S=$(seconds_of "$SKIP")

who=soak
# shellcheck source=bench/desktop_common.sh
source "$ROOT/bench/desktop_common.sh"
status_field() { awk -v k="$2:" '$1 == k { print $2; exit }' /proc/"$1"/status 2>/dev/null || true; }
fd_count() { ls /proc/"$1"/fd 2>/dev/null | wc -l; }

if [[ ${1:-} == --inside ]]; then
  work=$2
  XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share XDG_CACHE_HOME=$work/cache \
    NO_COLOR=1 ORVANE_LOG=warn "$BUILD_DIR/bin/orvane" 2>"$work/orvane.log" &
  pid=$!
  reader=
  trap '[[ -n $reader ]] && kill "$reader" 2>/dev/null; kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
  wait_for_window "$pid" "$work/orvane.log"

  # One more stream client beside the page's own: the arrival time of every "sky" event.
  python3 -u - "$BASE/api/v1/sky/stream" "$work/events" <<'EOF' &
import sys, time, urllib.request
url, path = sys.argv[1], sys.argv[2]
with open(path, "a", buffering=1) as out:
    while True:
        try:
            with urllib.request.urlopen(url, timeout=120) as stream:
                for line in stream:
                    if line.rstrip(b"\r\n") == b"event: sky":
                        out.write(f"{time.monotonic():.3f}\n")
        except Exception as e:  # a cut stream is a gap in the events; the page reconnects too
            out.write(f"# {time.monotonic():.3f} stream ended: {e}\n")
            time.sleep(1)
EOF
  reader=$!

  samples=$work/samples.tsv
  stream=$work/stream.tsv
  printf 't_s\tname\tpid\trss_kb\tcpu_pct\tfds\tthreads\n' >"$samples"
  printf 't_s\tevents\tmax_gap_s\treconnects\n' >"$stream"
  declare -A last_ticks
  t_start=$(date +%s.%N)
  t_last=$t_start
  for p in $(tree_pids "$pid"); do last_ticks[$p]=$(ticks_of "$p"); done
  echo "soak: orvane pid $pid, $SATELLITES satellites, sampling every ${INTERVAL} s for ${DURATION_S} s; samples in $work"
  next=$INTERVAL
  while ((next <= DURATION_S)); do
    now=$(date +%s.%N)
    wait_s=$(echo "$t_start + $next - $now" | bc -l)
    if (($(echo "$wait_s > 0" | bc -l))); then sleep "$wait_s"; fi
    kill -0 "$pid" 2>/dev/null || { echo "soak: orvane ended after $(echo "$(date +%s.%N) - $t_start" | bc -l | cut -d. -f1) s; its log:" >&2; tail -n 20 "$work/orvane.log" >&2; exit 1; }
    t_now=$(date +%s.%N)
    elapsed=$(echo "$t_now - $t_start" | bc -l)
    span=$(echo "$t_now - $t_last" | bc -l)
    line="t=$(printf '%5.0f' "$elapsed") s"
    for p in $(tree_pids "$pid"); do
      ticks=$(ticks_of "$p")
      used=$((ticks - ${last_ticks[$p]:-$ticks}))
      last_ticks[$p]=$ticks
      rss=$(status_field "$p" VmRSS)
      [[ -n $rss ]] || continue  # a process that ended between listing and reading
      name=$(name_of "$p")
      cpu=$(echo "100 * $used / $HZ / $span" | bc -l)
      fds=$(fd_count "$p")
      threads=$(status_field "$p" Threads)
      printf '%.0f\t%s\t%s\t%s\t%.2f\t%s\t%s\n' "$elapsed" "$name" "$p" "$rss" "$cpu" "$fds" "$threads" >>"$samples"
      line+=$(printf ' | %s %.1f MB %.1f%% %s fd %s thr' "$name" "$(echo "$rss / 1024" | bc -l)" "$cpu" "$fds" "$threads")
    done
    # Events that arrived in this interval, and the longest wait for one (counted from the last
    # event before it, so a silent minute shows as a gap longer than the minute).
    read -r events gap reconnects < <(python3 - "$work/events" "$span" <<'EOF'
import sys, time
path, span = sys.argv[1], float(sys.argv[2])
now = time.monotonic()
times, cuts = [], 0
with open(path) as f:
    for line in f:
        if line.startswith("#"):
            cuts += float(line.split()[1]) >= now - span
        elif line.strip():
            times.append(float(line))
inside = [t for t in times if t >= now - span]
before = [t for t in times if t < now - span]
points = before[-1:] + inside + [now]
gap = max((b - a for a, b in zip(points, points[1:])), default=span)
print(len(inside), f"{gap:.2f}", cuts)
EOF
    )
    printf '%.0f\t%s\t%s\t%s\n' "$elapsed" "$events" "$gap" "$reconnects" >>"$stream"
    echo "$line | stream $events events, longest gap $gap s"
    t_last=$t_now
    next=$((next + INTERVAL))
  done
  exit 0
fi

check_desktop_ready

if [[ -n $OUT ]]; then
  mkdir -p "$OUT"
  work=$(cd "$OUT" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-soak.XXXXXX")
fi
fixture=
cleanup() {
  stop_fixture
  rm -rf "$work/config" "$work/share" "$work/cache"
}
trap cleanup EXIT
start_fixture "$work" --extra $((SATELLITES - FIXTURE_OWN_SATELLITES))

# xvfb-run reports the display server's end, not the script's: the samples tell.
xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD_DIR" --duration "$DURATION_S" \
  --interval "$INTERVAL" --inside "$work" || true

[[ -s $work/samples.tsv ]] || { echo "soak: no samples were taken" >&2; exit 1; }
python3 - "$work/samples.tsv" "$work/stream.tsv" "$SKIP_S" <<'EOF'
import csv, sys
from collections import defaultdict
samples_path, stream_path, skip_s = sys.argv[1], sys.argv[2], float(sys.argv[3])

def rows(path):
    with open(path) as f:
        return list(csv.DictReader(f, delimiter="\t"))

def slope_per_hour(points):
    """Least-squares slope of (seconds, MB) in MB per hour."""
    n = len(points)
    mt = sum(t for t, _ in points) / n
    mv = sum(v for _, v in points) / n
    var = sum((t - mt) ** 2 for t, _ in points)
    return 0.0 if var == 0 else 3600 * sum((t - mt) * (v - mv) for t, v in points) / var

by_process = defaultdict(list)
for r in rows(samples_path):
    by_process[(r["name"], r["pid"])].append(r)
stream = rows(stream_path)
worst = None
for (name, pid), rs in sorted(by_process.items(), key=lambda kv: kv[1][0]["t_s"]):
    ts = [float(r["t_s"]) for r in rs]
    late = [(float(r["t_s"]), int(r["rss_kb"]) / 1024) for r in rs if float(r["t_s"]) >= skip_s]
    basis = f"after the first {skip_s / 60:.0f} min"
    if len(late) < 2:  # a short run: all that there is, and it says so
        late = [(float(r["t_s"]), int(r["rss_kb"]) / 1024) for r in rs]
        basis = "over the whole run (shorter than the skipped start)"
    drift = slope_per_hour(late) if len(late) >= 2 else 0.0
    cpu = [float(r["cpu_pct"]) for r in rs]
    fds = [int(r["fds"]) for r in rs]
    thr = [int(r["threads"]) for r in rs]
    rss = [int(r["rss_kb"]) / 1024 for r in rs]
    print(f"{name:<22} pid {pid:<7} {len(rs)} samples over {ts[-1] - ts[0] + 0:.0f} s: "
          f"RSS {rss[0]:.1f} -> {rss[-1]:.1f} MB (max {max(rss):.1f}), drift {drift:+.2f} MB/h {basis}; "
          f"CPU mean {sum(cpu) / len(cpu):.2f}% max {max(cpu):.2f}%; fds {min(fds)}..{max(fds)}; "
          f"threads {min(thr)}..{max(thr)}")
    if worst is None or abs(drift) > abs(worst[1]):
        worst = (name, drift)
events = sum(int(r["events"]) for r in stream)
gap = max((float(r["max_gap_s"]) for r in stream), default=0.0)
cuts = sum(int(r["reconnects"]) for r in stream)
hours = max((float(r["t_s"]) for r in stream), default=0.0) / 3600
print(f"soak summary: {hours:.2f} h, {len(by_process)} processes; largest drift {worst[1]:+.2f} MB/h "
      f"({worst[0]}); stream {events} events, longest gap {gap:.2f} s, {cuts} cuts")
EOF
echo "soak: samples kept in $work"
