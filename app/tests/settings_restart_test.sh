#!/usr/bin/env bash
# orvane-server for real, twice, with its XDG folders and HOME in a temporary folder: with
# nothing chosen a run writes no file at all; with remember_location on, the location saved in
# the first run is the observer of the second. Needs port 13742 to itself (CTest: RESOURCE_LOCK
# port13742; by hand: flock /tmp/orvane-13742.lock).
#
# usage: settings_restart_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=prologue.sh
source "$(dirname "$0")/prologue.sh"

port_taken && fail "port 13742 is taken by another process; stop it and run again"
pid=""

mkdir -p "$work/home"
start() {
  # The element service is a closed loopback port: no run reaches the network.
  HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
    ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:9 NO_COLOR=1 "$bin" 2>"$work/$1.log" &
  pid=$!
  pids+=("$pid")
  wait_for_health 100 0.05 || fail "$1: no health answer"
}
stop() {
  kill -TERM "$pid"
  wait "$pid" || fail "exit status $?"
  pid=""
}
put() {
  curl -s -o "$work/answer" -w '%{http_code}' -X PUT -H 'content-type: application/json' --data "$2" "$base$1"
}

home='{"name":"Home","latitude_deg":51.5,"longitude_deg":-0.12,"elevation_m":35.0}'
atlanta='{"name":"Atlanta, GA","latitude_deg":33.749,"longitude_deg":-84.388,"elevation_m":320.0}'
off='{"remember_location":false,"offline_elements":false,"alerts":{"enabled":false,"satellites":[],"minutes_before":5,"visible_only":false}}'
remember=${off/\"remember_location\":false/\"remember_location\":true}

start nothing-chosen
[[ $(put /api/v1/observer "$home") == 200 ]] || fail "observer PUT"
[[ $(curl -s "$base/api/v1/settings") == "$off" ]] || fail "settings are not all off"
stop
[[ -z $(ls -A "$work/home") && ! -e $work/config && ! -e $work/cache ]] ||
  fail "a run with nothing chosen wrote: $(find "$work" -mindepth 1)"

start first
[[ $(put /api/v1/settings "$remember") == 200 ]] || fail "settings PUT: $(cat "$work/answer")"
[[ $(put /api/v1/observer "$home") == 200 ]] || fail "observer PUT"
stop
[[ -f $work/config/orvane/settings.json && -f $work/config/orvane/observer.json ]] || fail "nothing saved"

start second
[[ $(curl -s "$base/api/v1/observer") == "$home" ]] || fail "second run: $(curl -s "$base/api/v1/observer")"
[[ $(put /api/v1/settings "$off") == 200 ]] || fail "settings PUT off"
stop
[[ -z $(ls -A "$work/config/orvane") ]] || fail "turned off, still kept: $(ls -A "$work/config/orvane")"

start third
[[ $(curl -s "$base/api/v1/observer") == "$atlanta" ]] || fail "third run is not Atlanta"
stop
echo "orvane-server: nothing written with nothing chosen; the remembered location survives a restart"
