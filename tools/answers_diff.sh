#!/usr/bin/env bash
# Compares the answers of two builds of orvane-server, byte for byte: each runs in a network
# namespace of its own (both want 127.0.0.1:13742) with the fixture element service, the wall
# clock of both frozen at the same instant (tools/frozen_clock.c), and answers the same fixed
# list of requests; status, content type and body of every answer are then diffed.
#
#   tools/answers_diff.sh OLD_BIN_DIR NEW_BIN_DIR [OUT_DIR]
#
# BIN_DIR holds orvane-server and its data/ folder (build/bin). Needs root for unshare.
# Exit 0 when every answer is identical; the diff otherwise. The answers stay in OUT_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# 2026-12-16T21:00:00Z; the pinned `utc=` values below lie within 30 days of it.
frozen=${FROZEN_UNIX_SECONDS:-1797454800}

if [[ ${1:-} == --collect ]]; then
  # Inside the namespace: BIN_DIR OUT_DIR SHIM
  bin_dir=$2 out=$3 shim=$4
  ip link set lo up
  work=$(mktemp -d)
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
  export FROZEN_UNIX_SECONDS=$frozen
  LD_PRELOAD=$shim python3 "$root/tools/fixture_element_service.py" --port 0 \
    --port-file "$work/fixture.port" --exit-with-parent 2>"$out/fixture.log" &
  pids+=($!)
  for _ in $(seq 100); do [[ -s $work/fixture.port ]] && break; sleep 0.05; done
  [[ -s $work/fixture.port ]] || { echo "the fixture element service did not start" >&2; exit 1; }
  (cd "$bin_dir" && LD_PRELOAD=$shim XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
    ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:$(cat "$work/fixture.port") NO_COLOR=1 \
    exec ./orvane-server) 2>"$out/server.log" &
  pids+=($!)
  base=http://127.0.0.1:13742
  list="[]"
  for _ in $(seq 300); do
    list=$(curl -s "$base/api/v1/satellites" || true)
    [[ -n $list && $list != "[]" ]] && break
    sleep 0.05
  done
  [[ -n $list && $list != "[]" ]] || { echo "no satellites listed" >&2; exit 1; }
  # The live snapshot is published every few seconds: wait for one built from the download.
  for _ in $(seq 200); do
    curl -s "$base/api/v1/sky" | grep -q '"tle_count":[1-9]' && break
    sleep 0.05
  done

  n=0
  ask() {  # METHOD PATH [curl options...]
    local method=$1 path=$2
    shift 2
    n=$((n + 1))
    local file
    file=$(printf '%s/%03d' "$out" "$n")
    {
      echo "$method $path"
      curl -s -X "$method" -o "$file.body" -w 'status %{http_code}\ntype %{content_type}\n' "$@" \
        "$base$path"
    } >"$file.head"
    cat "$file.body" >>"$file.head"
    mv "$file.head" "$file"
    rm -f "$file.body"
  }
  json=(-H 'Content-Type: application/json')
  at=2026-12-17T03:30:00Z

  ask GET /api/v1/health
  ask GET /api/v1/observer
  ask GET /api/v1/sky
  ask GET /api/v1/satellites
  ask GET /api/v1/tle/status
  ask GET /api/v1/settings
  ask GET /api/v1/no/such/thing
  for q in "" "?days=3&min_alt=20" "?days=30" "?days=45" "?days=0.2" "?days=nan" "?days=-inf" \
    "?min_alt=-5" "?min_alt=nan" "?min_alt=1e999" "?min_alt=inf" "?days=x" "?days=" "?days" \
    "?days=1&days=2" "?min_alt=1&min_alt=2" "?days=x&days=1" "?days=%zz" "?other=1&other=2"; do
    ask GET "/api/v1/passes/ISS$q"
  done
  for name in iss "ISS%20(ZARYA)" 25544 nothere "%C3%A9t%C3%A9" "%22%5C"; do
    ask GET "/api/v1/passes/$name?days=2"
  done
  for q in "?days=14" "?days=14&visible_only=1" "?visible_only=true&sun_alt=-12" "?sun_alt=-30" \
    "?sun_alt=5" "?sun_alt=nan" "?sun_alt=x" "?sun_alt=1&sun_alt=2" \
    "?visible_only=1&visible_only=0" "?visible_only=maybe" "?days=x&sun_alt=x" \
    "?sun_alt=x&days=x" "?days=nan" "?min_alt=1e999" "?days=%zz"; do
    ask GET "/api/v1/sightings/ISS$q"
  done
  for name in 25544 iss nothere 99999 "%C3%A9"; do
    ask GET "/api/v1/sightings/$name?days=2"
  done
  for q in "?utc=$at" "?utc=2026-12-17T03:30:00.123456789123Z" "?utc=2026-12-17t03:30:00%2B00:00" \
    "" "?utc=bad" "?utc=$at&utc=$at" "?utc=2027-03-01T00:00:00Z" "?utc=2026-12-17T03:30:00%2B01:00" \
    "?utc=1969-12-31T00:00:00Z" "?utc=%zz"; do
    ask GET "/api/v1/sky/at$q"
  done
  for q in "?utc=$at" "" "?utc=bad"; do
    ask GET "/api/v1/sky/constellations$q"
    ask GET "/api/v1/sky/sun$q"
  done
  for q in "" "?utc=$at" "?utc=2026-06-21T12:00:00Z" "?utc=bad"; do
    ask GET "/api/v1/night$q"
  done
  # The whole list's window ends with the night; only its instants may move between builds
  # that compute the night differently.
  for q in "" "?sun_alt=-12" "?sun_alt=0&min_alt=30" "?hours=3" "?utc=$at&max_mag=4&limit=5" \
    "?utc=2026-12-17T15:00:00Z&sun_alt=-18" "?limit=0.5" "?hours=x"; do
    ask GET "/api/v1/sightings$q"
  done
  for q in "?days=3&max_km=100" "?days=30&max_km=500"; do
    ask GET "/api/v1/transits/ISS$q"
  done
  ask GET "/api/v1/transits?days=2&max_km=200"
  # The searches over every satellite and the night's almanac.
  for q in "?utc=$at" "?utc=$at&hours=30&max_mag=3" "?utc=$at&limit=2" "?limit=1.5" "?hours=x"; do
    ask GET "/api/v1/sightings$q"
  done
  for q in "" "?days=2" "?days=nan"; do
    ask GET "/api/v1/transits$q"
    ask GET "/api/v1/transits/ISS$q"
  done
  for q in "?utc=$at" "" "?utc=bad"; do
    ask GET "/api/v1/night$q"
  done
  ask PUT /api/v1/observer -d '{"name":"x","latitude_deg":1,"longitude_deg":2,"elevation_m":3}'
  ask PUT /api/v1/observer "${json[@]}" -d '{"name":'
  ask PUT /api/v1/observer "${json[@]}" -d '[]'
  ask PUT /api/v1/observer "${json[@]}" -d '{"latitude_deg":1,"longitude_deg":2,"elevation_m":3}'
  ask PUT /api/v1/observer "${json[@]}" -d '{"name":"  ","latitude_deg":1,"longitude_deg":2,"elevation_m":3}'
  ask PUT /api/v1/observer "${json[@]}" -d '{"name":"a\u202eb","latitude_deg":1,"longitude_deg":2,"elevation_m":3}'
  ask PUT /api/v1/observer "${json[@]}" -d '{"name":"x","latitude_deg":91,"longitude_deg":2,"elevation_m":3}'
  ask PUT /api/v1/observer "${json[@]}" -d '{"name":"x","latitude_deg":1,"longitude_deg":"2","elevation_m":3}'
  ask PUT /api/v1/observer "${json[@]}" --data-binary @<(head -c 20000 /dev/zero | tr '\0' ' ')
  ask PUT /api/v1/settings -d '{}'
  ask PUT /api/v1/observer "${json[@]}" \
    -d '{"name":"Quito","latitude_deg":-0.18,"longitude_deg":-78.47,"elevation_m":2850}'
  ask GET /api/v1/observer
  ask GET "/api/v1/passes/ISS?days=5"
  ask GET "/api/v1/sightings/ISS?days=5"
  ask GET "/api/v1/sky/at?utc=$at"
  exit 0
fi

old_bin=$(cd "$1" && pwd)
new_bin=$(cd "$2" && pwd)
out=${3:-$(mktemp -d)}
mkdir -p "$out/old" "$out/new"
cc -shared -fPIC -O2 -o "$out/frozen_clock.so" "$root/tools/frozen_clock.c" -ldl
unshare -n "$0" --collect "$old_bin" "$out/old" "$out/frozen_clock.so" &
old_pid=$!
unshare -n "$0" --collect "$new_bin" "$out/new" "$out/frozen_clock.so" &
new_pid=$!
wait "$old_pid"
wait "$new_pid"
answers=$(find "$out/old" -name '[0-9]*' | wc -l)
if diff -r -x '*.log' "$out/old" "$out/new"; then
  echo "answers_diff: all $answers answers identical (in $out)"
else
  echo "answers_diff: answers differ (in $out)" >&2
  exit 1
fi
