#!/usr/bin/env bash
# orvane-server for real, with its element list from the local fixture element service: the
# standard magnitudes file beside the executable is loaded at start-up, /api/v1/satellites
# lists the downloaded entries, and /api/v1/sightings/ISS?days=14&visible_only=1 answers with
# the ISS's visible passes (spans, magnitudes, tracks). Needs port 13742 to itself (CTest:
# RESOURCE_LOCK port13742; by hand: flock /tmp/orvane-13742.lock ...).
#
# usage: server_sightings_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=prologue.sh
source "$(dirname "$0")/prologue.sh"

[[ -f $build/bin/data/standard_magnitudes.json ]] || fail "no data/standard_magnitudes.json beside $bin (build the orvane_data target)"
port_taken && fail "port 13742 is taken by another process; stop it and run again"

python3 "$source_dir/tools/fixture_element_service.py" --port 0 --port-file "$work/fixture.port" \
  --exit-with-parent 2>"$work/fixture.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/fixture.port ]] && break; sleep 0.05; done
[[ -s $work/fixture.port ]] || fail "the fixture element service did not start"

ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:$(cat "$work/fixture.port") NO_COLOR=1 \
  "$bin" 2>"$work/server.log" &
pids+=($!)
list="[]"
for _ in $(seq 200); do  # 200 x 50 ms: ten seconds for start-up and the first download
  list=$(curl -s "$base/api/v1/satellites" || true)
  [[ -n $list && $list != "[]" ]] && break
  sleep 0.05
done
[[ -n $list && $list != "[]" ]] || fail "no satellites listed"
grep -q "standard magnitudes loaded" "$work/server.log" || fail "no 'standard magnitudes loaded' event"

curl -s -o "$work/sightings.json" -w '%{http_code}' \
  "$base/api/v1/sightings/ISS?days=14&visible_only=1" >"$work/status"
[[ $(cat "$work/status") == 200 ]] || fail "sightings status $(cat "$work/status")"

python3 - "$work/sightings.json" <<'PY' || fail "sightings body"
import json, sys
body = json.load(open(sys.argv[1]))
assert body["name"] == "ISS (ZARYA)" and body["norad_id"] == 25544, body["name"]
assert body["standard_magnitude"] == -1.8, body["standard_magnitude"]
assert body["days"] == 14.0 and body["sun_alt_deg"] == -6.0
sightings = body["sightings"]
assert sightings, "no visible ISS pass in 14 days"
for s in sightings:
    assert s["visible"] is True
    assert s["rise_utc"] <= s["visible_start_utc"] < s["visible_end_utc"] <= s["set_utc"], s
    assert isinstance(s["brightest_magnitude"], float), s["brightest_magnitude"]
    assert s["track"][0][0] == 0.0 and len(s["track"]) >= 2
print(f"{len(sightings)} visible ISS passes in 14 days; first {sightings[0]['visible_start_utc']}"
      f" to {sightings[0]['visible_end_utc']}, magnitude {sightings[0]['brightest_magnitude']}")
PY
[[ $(curl -s -o /dev/null -w '%{http_code}' "$base/api/v1/passes/ISS?days=14") == 200 ]] ||
  fail "passes status"
echo "orvane-server: magnitudes loaded, satellites listed, visible ISS sightings answered"
