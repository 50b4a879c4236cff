#!/usr/bin/env bash
# End-to-end tests: the real orvane-server on 127.0.0.1:13742, fed by the local
# element-service fixture, with the page driven in Debian's Chromium through
# playwright-core. Screenshots and the server log go to test-output/.
#
#   e2e/run.sh                  run the browser tests (BUILD_DIR defaults to build)
#   e2e/run.sh --bench [ARGS]   run bench/page_render.mjs against the same setup
#   e2e/run.sh --bench-world [ARGS]  run bench/world_render.mjs likewise
# E2E_FIXTURE_EXTRA=N adds N filler satellites to the fixture's list (the benchmarks' load).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
BIN_DIR=$BUILD_DIR/bin
PORT=13742
BASE=http://127.0.0.1:$PORT
OUT=$ROOT/test-output
mkdir -p "$OUT"

if [ ! -x "$BIN_DIR/orvane-server" ]; then
  echo "e2e: $BIN_DIR/orvane-server has not been built" >&2
  exit 1
fi
if [ ! -d frontend/node_modules/playwright-core ]; then
  echo "e2e: frontend/node_modules is missing: run make setup" >&2
  exit 1
fi
if [ ! -x "${CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "e2e: ${CHROMIUM:-/usr/bin/chromium} not found: run make setup" >&2
  exit 1
fi
# The server's port is fixed; a second server (or anything else) there would make
# every result meaningless.
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "e2e: port $PORT is already taken; stop whatever listens there and run again" >&2
  exit 1
fi

WORK=$(mktemp -d)
SERVER_PID=
FIXTURE_PID=
cleanup() {
  for pid in $SERVER_PID $FIXTURE_PID; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $SERVER_PID $FIXTURE_PID; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

python3 tools/fixture_element_service.py --port 0 --port-file "$WORK/fixture.port" \
  --extra "${E2E_FIXTURE_EXTRA:-0}" >"$OUT/fixture.log" 2>&1 &
FIXTURE_PID=$!
for _ in $(seq 100); do
  [ -s "$WORK/fixture.port" ] && break
  kill -0 "$FIXTURE_PID" 2>/dev/null || { echo "e2e: the element-service fixture exited; see $OUT/fixture.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$WORK/fixture.port" ] || { echo "e2e: the element-service fixture wrote no port" >&2; exit 1; }
export ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:$(cat "$WORK/fixture.port")

# Settings the tests turn on are written into the scratch folder, never the user's own.
(cd "$BIN_DIR" && XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache exec ./orvane-server) \
  >"$OUT/server.log" 2>&1 &
SERVER_PID=$!
up=0
for _ in $(seq 100); do
  if curl -sf -o /dev/null "$BASE/api/v1/health"; then up=1; break; fi
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
if [ "$up" != 1 ]; then
  echo "e2e: orvane-server did not answer on $BASE; its log:" >&2
  tail -n 40 "$OUT/server.log" >&2
  exit 1
fi

export ORVANE_URL=$BASE/ E2E_OUTPUT=$OUT
if [ "${1:-}" = "--bench" ]; then
  shift
  node bench/page_render.mjs --url "$ORVANE_URL" "$@"
  exit 0
fi
if [ "${1:-}" = "--bench-world" ]; then
  shift
  node bench/world_render.mjs --url "$ORVANE_URL" "$@"
  exit 0
fi
# E2E_FILTER (a test-name pattern) runs a part of the suite while working on it.
node --test --test-concurrency=1 ${E2E_FILTER:+--test-name-pattern="$E2E_FILTER"} e2e/

# Elements that arrive late need a server of their own: started while the fixture fails, with
# a short first retry, in fresh folders.
if [ -z "${E2E_FILTER:-}" ] || [[ "elements that arrive late" == *"$E2E_FILTER"* ]]; then
  kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true
  curl -sf -o /dev/null -X POST --data status500 "$ORVANE_ELEMENT_SERVICE_BASE/control/mode"
  rm -rf "$WORK/config" "$WORK/cache"
  (cd "$BIN_DIR" && ORVANE_ELEMENT_RETRY_S=2 XDG_CONFIG_HOME=$WORK/config XDG_CACHE_HOME=$WORK/cache exec ./orvane-server) \
    >"$OUT/server-late.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 100); do
    curl -sf -o /dev/null "$BASE/api/v1/health" && break
    sleep 0.1
  done
  FIXTURE_URL=$ORVANE_ELEMENT_SERVICE_BASE node --test e2e/elements_late.mjs
fi
