#!/usr/bin/env bash
# orvane-server for real, with the fixture element service's clock fixed an hour back so that
# the server and tools/world_oracle.py read the same element sets: every satellite's ground
# track and the sub-point table agree with python3-sgp4 and python3-erfa, and bad requests get
# their reasons; and every transit event's centre line is one to stand on. Needs port 13742 to itself (CTest: RESOURCE_LOCK port13742).
#
# usage: server_world_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=prologue.sh
source "$(dirname "$0")/prologue.sh"

port_taken && fail "port 13742 is taken by another process; stop it and run again"

fixed=$(date -u -d '1 hour ago' +%Y-%m-%dT%H:%M:00)
python3 "$source_dir/tools/fixture_element_service.py" --port 0 --port-file "$work/fixture.port" \
  --now "$fixed" --exit-with-parent 2>"$work/fixture.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/fixture.port ]] && break; sleep 0.05; done
[[ -s $work/fixture.port ]] || fail "the fixture element service did not start"
service=http://127.0.0.1:$(cat "$work/fixture.port")

ORVANE_ELEMENT_SERVICE_BASE=$service NO_COLOR=1 "$bin" 2>"$work/server.log" &
pids+=($!)
list="[]"
for _ in $(seq 200); do
  list=$(curl -s "$base/api/v1/satellites" || true)
  [[ -n $list && $list != "[]" ]] && break
  sleep 0.05
done
[[ -n $list && $list != "[]" ]] || fail "no satellites listed"

utc=$(date -u +%Y-%m-%dT%H:%M:%SZ)
/usr/bin/python3 "$source_dir/tools/world_oracle.py" "$base" \
  "$service/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle" "$utc" || fail "world oracle"

status() { curl -s -o "$work/body" -w '%{http_code}' "$base$1"; }
expect() {
  local got
  got=$(status "$1")
  [[ $got == "$2" ]] || fail "$1: status $got, not $2 ($(cat "$work/body"))"
  grep -q -- "$3" "$work/body" || fail "$1: no '$3' in $(cat "$work/body")"
}
expect "/api/v1/ground_track/NO%20SUCH%20THING" 404 "not found"
expect "/api/v1/ground_track/ISS?step_s=abc" 400 "step_s"
expect "/api/v1/ground_track/ISS?step_s=30&step_s=60" 400 "duplicate"
expect "/api/v1/ground_track/ISS?utc=yesterday" 400 "utc"
expect "/api/v1/ground_track/%20" 400 ""
expect "/api/v1/subpoints?utc=1999-01-01T00:00:00Z" 400 "30 days"
# The defaults: one period before, two after, every 30 s; the clamps keep the table bounded.
expect "/api/v1/ground_track/25544" 200 '"period_min"'
/usr/bin/python3 - "$work/body" <<'PY' || fail "default track span"
import json, sys
b = json.load(open(sys.argv[1]))
period = b["period_min"]
n = len(b["points"])
want = 2 * round(period) + 2 * 2 * round(period) + 1  # 30 s steps: two a minute
assert abs(n - want) <= 2, (n, want)
PY
expect "/api/v1/ground_track/25544?minutes_before=99999&minutes_after=-5&step_s=1" 200 '"points"'
/usr/bin/python3 - "$work/body" <<'PY' || fail "clamped track span"
import json, sys
b = json.load(open(sys.argv[1]))
assert len(b["points"]) == 1440 * 12 + 1, len(b["points"])  # a day before at 5 s, none after
PY
# Every transit event's centre line: from each point the satellite crosses the body's centre.
curl -s "$service/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle" >"$work/elements.tle"
expect "/api/v1/transits?days=30&max_km=200" 200 '"centre_line"'
cp "$work/body" "$work/transits.json"
elevation=$(curl -s "$base/api/v1/observer" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["elevation_m"])')
/usr/bin/python3 "$source_dir/tools/transit_oracle.py" --centre-lines "$work/transits.json" \
  "$work/elements.tle" "$elevation" || fail "centre lines"

echo "orvane-server: ground tracks and sub-points agree with the oracle; refusals answered"
