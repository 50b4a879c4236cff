#!/usr/bin/env bash
# The ground station with Hamlib's real daemons: rotctld and rigctld with their dummy models on
# loopback ports of their own, orvane-server tracking a satellite from a local elements file
# that stands 30-60° up now. Read back with `p` and `f`, the rotator points where the satellite
# is and the rig is tuned to the Doppler-corrected downlink; a rotctld killed mid-pass shows as
# not connected within 3 s and is pointed again within 5 s of its restart; a daemon that answers
# slowly or with an error is a status line, never a stuck loop; after a stop nothing more is
# sent. Needs port 13742 to itself (CTest: RESOURCE_LOCK port13742).
#
# usage: station_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=prologue.sh
source "$(dirname "$0")/prologue.sh"

port_taken && fail "port 13742 is taken by another process; stop it and run again"
command -v rotctld >/dev/null && command -v rigctld >/dev/null ||
  fail "rotctld and rigctld are missing (Debian: libhamlib-utils; make setup installs it)"

rot_port=25331
rig_port=25321
slow_port=25341
satnogs_port=25351
py=/usr/bin/python3
mkdir -p "$work/home"
"$py" "$source_dir/app/tests/station/overhead_elements.py" 33.749 -84.388 320 45 30 99001 >"$work/elements.json"

rot_pid=""
start_rotctld() {
  rotctld -m 1 -T 127.0.0.1 -t "$rot_port" 2>>"$work/rotctld.log" &
  rot_pid=$!
  pids+=("$rot_pid")
}
start_rotctld
rigctld -m 1 -T 127.0.0.1 -t "$rig_port" 2>"$work/rigctld.log" &
pids+=($!)

# The transmitter list from a local copy of the service; its log lists every request.
"$py" -m http.server --bind 127.0.0.1 --directory "$source_dir/app/tests/station/satnogs" \
  "$satnogs_port" 2>"$work/satnogs.log" >/dev/null &
pids+=($!)

HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
  ORVANE_ELEMENTS_FILE=$work/elements.json ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:9 \
  ORVANE_TRANSMITTER_SERVICE_BASE=http://127.0.0.1:$satnogs_port NO_COLOR=1 "$bin" 2>"$work/server.log" &
pids+=($!)
wait_for_health 100 0.05 || fail "no health answer"

put() {
  curl -s -o "$work/answer" -w '%{http_code}' -X PUT -H 'content-type: application/json' --data "$2" "$base$1"
}
# A member of a JSON answer, by a Python expression on `j`.
field() { "$py" -c "import json,sys; j=json.load(sys.stdin); print($1)"; }
track() { curl -s "$base/api/v1/track"; }
rot_p() { rotctl -m 2 -r "127.0.0.1:$rot_port" p 2>/dev/null | tr '\n' ' '; }
rig_f() { rigctl -m 2 -r "127.0.0.1:$rig_port" f 2>/dev/null; }
# Whether the rotator reads within 2° of the satellite and the rig within 30 Hz of its
# downlink, each read back from its daemon; what was compared goes to compare.log.
on_target() {
  curl -s "$base/api/v1/radio/99001" >"$work/radio.json"
  rot_p >"$work/p.txt"
  rig_f >"$work/f.txt"
  "$py" - "$work" 2>>"$work/compare.log" <<'PY'
import json, sys
work = sys.argv[1]
radio = json.load(open(work + "/radio.json"))
p = [float(v) for v in open(work + "/p.txt").read().split()] or [999.0, 999.0]
f = float(open(work + "/f.txt").read().strip() or 0)
want = radio["transmitters"][0]["downlink_tune_hz"]
print("rotator", p, "rig", f, "satellite", radio["azimuth_deg"], radio["altitude_deg"], want,
      file=sys.stderr)
print(abs(p[0] - radio["azimuth_deg"]) <= 2 and abs(p[1] - radio["altitude_deg"]) <= 2
      and abs(f - want) <= 30)
PY
}

settings='{"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false},"station":{"rotator":{"enabled":true,"port":'$rot_port'},"rig":{"enabled":true,"port":'$rig_port'},"transmitters":[{"description":"FM voice","downlink_hz":437800000,"uplink_hz":145990000,"mode":"FM"}]}}'
[[ $(put /api/v1/settings "$settings") == 200 ]] || fail "settings PUT: $(cat "$work/answer")"

radio=$(curl -s "$base/api/v1/radio/99001")
alt=$(echo "$radio" | field "j['altitude_deg']")
"$py" -c "import sys; sys.exit(not 30 <= $alt <= 60)" || fail "the satellite is not 30-60° up: $radio"
shift_hz=$(echo "$radio" | field "j['transmitters'][0]['downlink_doppler_hz']")
[[ $shift_hz != 0 ]] || fail "no Doppler shift on a satellite that moves: $radio"

# A transmitter that is not offered, and a chosen downlink on a link without a passband.
[[ $(put /api/v1/track '{"name":"99001","transmitter_uuid":"nope"}') == 400 ]] || fail "unknown transmitter: $(cat "$work/answer")"
[[ $(put /api/v1/track '{"name":"99001","transmitter_uuid":"user-1","downlink_hz":437800100}') == 400 ]] ||
  fail "downlink outside a passband: $(cat "$work/answer")"
[[ $(put /api/v1/track '{"name":"no such satellite"}') == 404 ]] || fail "unknown satellite: $(cat "$work/answer")"

[[ $(put /api/v1/track '{"name":"99001","transmitter_uuid":"user-1"}') == 200 ]] || fail "track PUT: $(cat "$work/answer")"
pointed=""
for ((i = 0; i < 30; i++)); do
  sleep 1
  if [[ $(on_target) == True ]]; then pointed=$i; break; fi
done
[[ -n $pointed ]] || fail "not on target after 30 s: $(track); $(tail -n 3 "$work/compare.log")"
state=$(track | field "j['state'], j['rotator']['connected'], j['rig']['connected']")
[[ $state == "tracking True True" ]] || fail "tracking state: $(track)"
[[ $(track | field "j['rig']['last_command'].startswith('F ')") == True ]] || fail "rig command: $(track)"

# rotctld killed mid-pass: not connected within 3 s; restarted: pointed again within 5 s.
{ kill -9 "$rot_pid" && wait "$rot_pid"; } 2>/dev/null || true
gone=""
for ((i = 0; i < 30; i++)); do
  sleep 0.1
  if [[ $(track | field "j['rotator']['connected']") == False ]]; then gone=$i; break; fi
done
[[ -n $gone ]] || fail "rotctld killed, still connected after 3 s: $(track)"
[[ $(track | field "j['rotator']['last_error'] is not None and j['rig']['connected']") == True ]] ||
  fail "the rotator's failure is not a status line, or it took the rig with it: $(track)"
sleep 1
start_rotctld
back=""
for ((i = 0; i < 50; i++)); do
  sleep 0.1
  # The dummy starts at 0,0: a reading off zero means it was commanded again.
  if [[ $(track | field "j['rotator']['connected']") == True ]] &&
    rot_p | "$py" -c "import sys; p=[float(v) for v in sys.stdin.read().split()]; sys.exit(not (p and (p[0] != 0 or p[1] != 0)))"; then
    back=$i
    break
  fi
done
[[ -n $back ]] || fail "rotctld restarted, not pointed again within 5 s: $(track)"

# Stopped: the rotator is moved by hand and stays where it was sent.
[[ $(curl -s -o /dev/null -w '%{http_code}' -X DELETE "$base/api/v1/track") == 200 ]] || fail "track DELETE"
[[ $(track | field "j['state']") == idle ]] || fail "not idle after DELETE: $(track)"
rotctl -m 2 -r "127.0.0.1:$rot_port" P 0 0 >/dev/null
sleep 3
[[ $(rot_p | "$py" -c "import sys; p=[float(v) for v in sys.stdin.read().split()]; print(p[0] < 20 and p[1] < 20)") == True ]] ||
  fail "after the stop the rotator was commanded again: $(rot_p)"

# A daemon that answers after 2 s, and one that answers every command with an error.
for mode in slow refuse; do
  "$py" "$source_dir/app/tests/station/misbehaving_rotctld.py" "$slow_port" "$mode" 2>>"$work/misbehaving.log" &
  fake=$!
  pids+=("$fake")
  sleep 0.5
  [[ $(put /api/v1/settings "${settings/\"port\":$rot_port/\"port\":$slow_port}") == 200 ]] || fail "settings PUT: $(cat "$work/answer")"
  [[ $(put /api/v1/track '{"name":"99001","transmitter_uuid":"user-1"}') == 200 ]] || fail "track PUT"
  # Within two reply timeouts and a back-off; polled, as a loaded machine may take longer.
  for ((i = 0; i < 120; i++)); do
    sleep 0.1
    status=$(track)
    [[ $(echo "$status" | field "j['rotator']['connected'] is False and j['rotator']['last_error'] is not None") == True ]] && break
  done
  [[ $(echo "$status" | field "j['rotator']['connected'] is False and j['rotator']['last_error'] is not None") == True ]] ||
    fail "$mode rotctld: no failure in the status: $status; $(grep "station device" "$work/server.log" | tail -n 5)"
  [[ $(echo "$status" | field "j['state'] == 'tracking' and j['rig']['connected']") == True ]] ||
    fail "$mode rotctld held up the rest: $status"
  [[ $(curl -s -o /dev/null -w '%{http_code}' -X DELETE "$base/api/v1/track") == 200 ]] || fail "track DELETE"
  kill "$fake"
  echo "$mode rotctld: $(echo "$status" | field "j['rotator']['last_error']")"
done

# The transmitter list: never asked while the station is off (all of the above), asked once it
# is on, and listed after the user's own, the live ones first.
! grep -q "GET /api" "$work/satnogs.log" || fail "transmitters asked with the station off"
# Kept beside the element sets while those are kept.
on=${settings/\"station\":\{/\"station\":\{\"enabled\":true,}
[[ $(put /api/v1/settings "${on/\"offline_elements\":false/\"offline_elements\":true}") == 200 ]] ||
  fail "settings PUT: $(cat "$work/answer")"
listed=""
for ((i = 0; i < 100; i++)); do
  sleep 0.1
  listed=$(curl -s "$base/api/v1/radio/99001" | field "' '.join(t['uuid'] for t in j['transmitters'])")
  [[ $listed == "user-1 fixture-vu fixture-old" ]] && break
done
[[ $listed == "user-1 fixture-vu fixture-old" ]] || fail "transmitters listed: $listed; $(tail -n 3 "$work/satnogs.log")"
[[ $(grep -c "GET /api/transmitters/?format=json" "$work/satnogs.log") == 1 ]] || fail "asked: $(cat "$work/satnogs.log")"
for ((i = 0; i < 50; i++)); do [[ -f $work/cache/orvane/transmitters.json ]] && break; sleep 0.1; done
grep -q '"uuid":"fixture-vu"' "$work/cache/orvane/transmitters.json" || fail "transmitters not kept: $(ls -R "$work/cache")"
# A downlink chosen inside the transponder's passband steers the uplink (inverting).
[[ $(put /api/v1/track '{"name":"99001","transmitter_uuid":"fixture-vu","downlink_hz":145950000}') == 400 ]] ||
  fail "a downlink outside the passband was taken: $(cat "$work/answer")"
[[ $(put /api/v1/track '{"name":"99001","transmitter_uuid":"fixture-vu","downlink_hz":145915000}') == 200 ]] ||
  fail "track with a chosen downlink: $(cat "$work/answer")"
sleep 2
[[ $(track | field "j['downlink_hz'] == 145915000 and 435144000 < j['uplink_tune_hz'] < 435146000") == True ]] ||
  fail "the uplink does not follow the chosen downlink: $(track)"

echo "station: on target after ${pointed}+1 s; rotctld gone noticed in $((gone + 1))00 ms, pointed again $((back + 1))00 ms after its restart"
