#!/usr/bin/env bash
# orvane-server stopped while searches run: ten times over, the server is started with the
# fixture element service, handed a burst of 30-day pass and sighting searches, and sent
# SIGTERM (SIGINT every third time) while they are in flight. Every stop must end with exit
# status 0 within 2 seconds: no search may outlive what it reads, and none may hold up the
# exit. Needs port 13742 to itself (CTest: RESOURCE_LOCK port13742).
#
# usage: server_stop_test.sh BUILD_DIR [ROUNDS]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$1/bin/orvane-server
rounds=${2:-10}
base=http://127.0.0.1:13742
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.log; do echo "---- $f" >&2; tail -n 20 "$f" >&2; done
  exit 1
}

if curl -s -o /dev/null "$base/api/v1/health"; then
  fail "port 13742 is taken by another process; stop it and run again"
fi

python3 "$root/tools/fixture_element_service.py" --port 0 --port-file "$work/fixture.port" \
  --exit-with-parent 2>"$work/fixture.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/fixture.port ]] && break; sleep 0.05; done
[[ -s $work/fixture.port ]] || fail "the fixture element service did not start"
export ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:$(cat "$work/fixture.port")

searches=(
  "sightings/ISS?days=30" "sightings/25544?days=30&visible_only=1" "passes/ISS?days=30&min_alt=0"
  "sightings/FIXTURE?days=30&min_alt=0" "passes/FIXTURE?days=30&min_alt=0" "sightings/ISS?days=29"
  "passes/ISS?days=30" "sightings/ISS?days=30&sun_alt=-18"
)

for round in $(seq "$rounds"); do
  signal=TERM
  ((round % 3 == 0)) && signal=INT
  XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache NO_COLOR=1 \
    "$bin" 2>"$work/server.log" &
  server=$!
  pids+=("$server")
  list="[]"
  for _ in $(seq 300); do  # 300 x 50 ms: start-up and the first download
    list=$(curl -s "$base/api/v1/satellites" || true)
    [[ -n $list && $list != "[]" ]] && break
    sleep 0.05
  done
  [[ -n $list && $list != "[]" ]] || fail "round $round: no satellites listed"

  clients=()
  for s in "${searches[@]}"; do
    curl -s -o /dev/null --max-time 20 "$base/api/v1/$s" &
    clients+=($!)
  done
  sleep 0.3  # the searches are under way

  started=$(date +%s%N)
  kill -"$signal" "$server"
  status=0
  wait "$server" || status=$?
  took_ms=$((($(date +%s%N) - started) / 1000000))
  wait "${clients[@]}" || true  # the clients, cut off
  [[ $status == 0 ]] || fail "round $round: SIG$signal during searches gave exit status $status"
  ((took_ms < 2000)) || fail "round $round: SIG$signal took $took_ms ms to stop"
  echo "round $round: SIG$signal, exit 0 after $took_ms ms"
done
echo "orvane-server: $rounds stops during searches, each exit 0 within 2 s"
