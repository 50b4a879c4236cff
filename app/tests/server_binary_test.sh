#!/usr/bin/env bash
# orvane-server for real: it answers health within a second of start, a second copy started
# beside it reports the taken port ("bind") and stays up, and SIGTERM / SIGINT end each with
# status 0. Needs port 13742 to itself (CTest: RESOURCE_LOCK port13742).
#
# usage: server_binary_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=prologue.sh
source "$(dirname "$0")/prologue.sh"

port_taken && fail "port 13742 is taken by another process; stop it and run again"

NO_COLOR=1 "$bin" 2>"$work/first.log" &
first=$!
pids+=("$first")
wait_for_health 20 0.05 || fail "no health answer within a second"  # 20 x 50 ms
[[ $(curl -s "$base/api/v1/observer") == '{"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0}' ]] ||
  fail "observer body"

NO_COLOR=1 "$bin" 2>"$work/second.log" &
second=$!
pids+=("$second")
for _ in $(seq 40); do grep -q "bind: " "$work/second.log" && break; sleep 0.05; done
grep -q "embedded backend listening addr=127.0.0.1:13742" "$work/second.log" || fail "second: no listening event"
grep -q "ERROR.*bind: " "$work/second.log" || fail "second: no bind report"
sleep 0.2
kill -0 "$second" 2>/dev/null || fail "second copy ended after the failed bind"
[[ $(curl -s -o /dev/null -w '%{http_code}' "$base/api/v1/health") == 200 ]] || fail "first stopped answering"

for pair in "$second:INT" "$first:TERM"; do
  pid=${pair%%:*}
  kill -"${pair##*:}" "$pid"
  status=0
  wait "$pid" || status=$?
  [[ $status == 0 ]] || fail "SIG${pair##*:} gave exit status $status"
done
echo "orvane-server: ready within a second, bind failure reported, exits 0 on SIGINT and SIGTERM"
