# shellcheck shell=bash disable=SC2034  # the variables are for the scripts that source this
# Sourced first by the shell tests of the real programs (usage: NAME_test.sh BUILD_DIR):
#   build, source_dir, bin   the build folder, the source tree, orvane-server in the build
#   base                     the address every real program serves (127.0.0.1:13742)
#   work                     a scratch folder, removed at exit
#   pids                     processes to end at exit (append each one started)
#   fail MESSAGE             report, show the tail of every $work/*.log, exit 1
#   port_taken               whether anything listens on 13742 already
#   wait_for_health N PAUSE  polls /api/v1/health N times, PAUSE seconds apart, until a 200
set -euo pipefail

build=$(cd "${1:?usage: $(basename "$0") BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$build/bin/orvane-server
base=http://127.0.0.1:13742
work=$(mktemp -d)
pids=()

cleanup() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$work"/*.log; do [[ -f $f ]] && { echo "---- $f" >&2; tail -n 30 "$f" >&2; }; done
  exit 1
}

# Whatever listens there would answer in the tested program's place.
port_taken() { (exec 3<>/dev/tcp/127.0.0.1/13742) 2>/dev/null; }

wait_for_health() {
  local i
  for ((i = 0; i < $1; i++)); do
    [[ $(curl -s -o /dev/null -w '%{http_code}' "$base/api/v1/health") == 200 ]] && return 0
    sleep "$2"
  done
  return 1
}
