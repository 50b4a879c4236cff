#!/usr/bin/env bash
# A big catalogue never stalls the server: with 6,000 more low orbiters (the fixture element
# service's filler, in the group "starlink") beside the bright ones, while the transit search
# of every satellite over 30 days runs, a short search (the sightings of the ISS) and the
# health check answer in time, and a client that gives up stops its search.
#
#   bench/big_catalogue.sh [BUILD_DIR] [--satellites N] [--page]
#
# Prints the figures and whether each goal is met (exit 1 when one is not):
#   - /api/v1/sightings/ISS during the long search: median within 3x its idle median + 100 ms;
#   - /api/v1/health during the long search: p99 at most 20 ms;
#   - the long search, abandoned by its client: ended within 1 s (the server's log says when).
# With --page, also the page's longest main-thread task while the Tonight and Transits lists
# arrive (bench/big_catalogue_page.mjs, Chromium), which should stay under 50 ms.
# Runs the fixture and the server in a network namespace of its own (needs root): the port
# 13742 is everybody's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [[ ${1:-} != --inside ]]; then
  build=build
  if [[ $# -gt 0 && $1 != --* ]]; then build=$1; shift; fi
  build=$(cd "$build" && pwd)
  exec unshare -n "$0" --inside "$build" "$@"
fi
build=$2
shift 2
satellites=6000
page=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --satellites) satellites=$2; shift 2 ;;
    --page) page=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

ip link set lo up
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

python3 "$root/tools/fixture_element_service.py" --port 0 --port-file "$work/fixture.port" \
  --extra "$satellites" --extra-group starlink --exit-with-parent 2>"$work/fixture.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/fixture.port ]] && break; sleep 0.05; done
[[ -s $work/fixture.port ]] || { echo "the fixture element service did not start" >&2; exit 1; }

# Debug lines say when an abandoned search ended ("client left before the answer").
(cd "$build/bin" && XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache NO_COLOR=1 \
  ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:$(cat "$work/fixture.port") \
  ORVANE_LOG=info,orvane_app=debug exec ./orvane-server) 2>"$work/server.log" &
pids+=($!)
base=http://127.0.0.1:13742
for _ in $(seq 200); do curl -sf "$base/api/v1/health" >/dev/null && break; sleep 0.05; done

# The bright group and the big one.
settings=$(curl -sf "$base/api/v1/settings")
settings=$(python3 -c 'import json,sys; s=json.loads(sys.argv[1]); s["groups"]=["visual","starlink"]; print(json.dumps(s))' "$settings")
curl -sf -X PUT -H 'Content-Type: application/json' -d "$settings" "$base/api/v1/settings" >/dev/null
echo "waiting for the $satellites satellites ..."
for _ in $(seq 600); do
  count=$(curl -sf "$base/api/v1/satellites" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))' || echo 0)
  [[ $count -gt $satellites ]] && break
  sleep 0.5
done
echo "satellites listed: $count"
[[ $count -gt $satellites ]] || { echo "the list did not arrive" >&2; exit 1; }
uptime

status=0
python3 - "$base" "$work/server.log" <<'EOF' || status=1
import http.client, json, re, socket, statistics, sys, threading, time
from datetime import datetime, timezone

base, log_path = sys.argv[1], sys.argv[2]
host, port = base.removeprefix("http://").split(":")
port = int(port)

def get(path, timeout=600):
    start = time.perf_counter()
    c = http.client.HTTPConnection(host, port, timeout=timeout)
    c.request("GET", path)
    r = c.getresponse()
    body = r.read()
    c.close()
    return (time.perf_counter() - start) * 1000.0, r.status, body

def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(0.99 * (len(values) - 1))))]

def health_run(n, gap_s):
    out = []
    for _ in range(n):
        ms, status, _ = get("/api/v1/health")
        assert status == 200
        out.append(ms)
        time.sleep(gap_s)
    return out

ISS = "/api/v1/sightings/ISS"
LONG = "/api/v1/transits?days=30&max_km=30"
goals = []

get(ISS)  # warm
idle = [get(ISS)[0] for _ in range(7)]
idle_ms = statistics.median(idle)
idle_health = health_run(1000, 0.005)  # a few seconds: the sky's ticks included
print(f"idle: sightings/ISS median {idle_ms:.1f} ms; health p50 {statistics.median(idle_health):.2f} ms, p99 {p99(idle_health):.2f} ms")

# The long search, followed to its end by a client that waits; meanwhile the short searches
# and the health checks, each counted only when it lay wholly inside the long search.
long_result = {}
def long_search():
    long_result["from"] = time.perf_counter()
    long_result["ms"], long_result["status"], body = get(LONG)
    long_result["to"] = time.perf_counter()
    long_result["bytes"] = len(body)
    try:
        long_result["answer"] = json.loads(body)
    except ValueError:
        pass

def sampler(path, gap_s, out):
    while "to" not in long_result:
        start = time.perf_counter()
        ms, status, _ = get(path)
        out.append((start, start + ms / 1000.0, ms, status))
        time.sleep(gap_s)

def inside(samples):
    return [ms for a, b, ms, status in samples if long_result["from"] < a and b < long_result["to"]]

runner = threading.Thread(target=long_search)
runner.start()
time.sleep(0.5)
iss_samples, health_samples, night = [], [], []
samplers = [threading.Thread(target=sampler, args=(ISS, 0.25, iss_samples)),
            threading.Thread(target=sampler, args=("/api/v1/health", 0.01, health_samples))]
for t in samplers:
    t.start()
time.sleep(0.5)
night_ms, night_status, _ = get("/api/v1/sightings?max_mag=5")
night_inside = "to" not in long_result
runner.join()
for t in samplers:
    t.join()
during, busy_health = inside(iss_samples), inside(health_samples)
bound = 3 * idle_ms + 100
if not during or not busy_health:
    print("the long search ended before any sample: nothing measured")
    goals.append(("samples taken during the long search", False))
else:
    print(f"during the long search: sightings/ISS {len(during)} asked, median {statistics.median(during):.1f} ms, max {max(during):.1f} ms (goal: each <= 3 x idle + 100 = {bound:.0f} ms)")
    goals.append(("sightings/ISS during the long search", max(during) <= bound))
    print(f"during the long search: health {len(busy_health)} asked, p50 {statistics.median(busy_health):.2f} ms, p99 {p99(busy_health):.2f} ms, max {max(busy_health):.1f} ms (goal: p99 <= 20 ms)")
    goals.append(("health p99 during the long search", p99(busy_health) <= 20.0))
print(f"the night's list (sightings?max_mag=5) {night_ms:.0f} ms, status {night_status}, {'inside' if night_inside else 'not wholly inside'} the long search")
answer = long_result.get("answer", {})
print(f"the long search {LONG}: {long_result['ms'] / 1000:.1f} s, status {long_result['status']}, "
      f"{long_result['bytes']} bytes, {len(answer.get('transits', []))} events listed"
      + (f" of {answer['total']} (truncated)" if answer.get("truncated") else ""))

# The same search abandoned after 3 s: the server's log says when it ended.
s = socket.create_connection((host, port))
s.sendall(f"GET {LONG} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
time.sleep(3.0)
left = datetime.now(timezone.utc)
s.close()
ended = None
for _ in range(100):
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if "client left before the answer" in line and "/api/v1/transits" in line:
                at = datetime.fromisoformat(line.split(" ", 1)[0].replace("Z", "+00:00"))
                if at >= left:
                    ended = at
    if ended:
        break
    time.sleep(0.05)
after_ms = get(ISS)[0]
if ended is None:
    print("abandoned search: no end logged within 5 s")
    goals.append(("abandoned search stops within 1 s", False))
else:
    stop_ms = (ended - left).total_seconds() * 1000
    print(f"abandoned after 3 s: the search ended {stop_ms:.0f} ms after the client left (goal: <= 1000 ms); sightings/ISS then {after_ms:.1f} ms")
    goals.append(("abandoned search stops within 1 s", stop_ms <= 1000))

failed = [name for name, ok in goals if not ok]
for name, ok in goals:
    print(f"  {'met   ' if ok else 'MISSED'} {name}")
sys.exit(1 if failed else 0)
EOF

if [[ $page == 1 ]]; then
  node "$root/bench/big_catalogue_page.mjs" --base "$base" --log "$work/server.log" || status=1
fi
uptime
exit $status
