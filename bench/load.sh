#!/usr/bin/env bash
# The load figures of orvane-server (bench/load.mjs) for one build, or for two to compare:
#
#   bench/load.sh [BUILD_DIR [BASELINE_BUILD_DIR]] [-- load.mjs options]
#
# e.g. bench/load.sh build /tmp/orvane-before/build -- --seconds 10
# Runs under the lock of port 13742 (the real server binds it). Each run prints a JSON line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
builds=()
while [[ $# -gt 0 && "$1" != "--" ]]; do builds+=("$1"); shift; done
[[ "${1:-}" == "--" ]] && shift
[[ ${#builds[@]} -eq 0 ]] && builds=(build)
# The client holds 1,100 idle sockets and 500 streams at once.
ulimit -n "$(ulimit -Hn)"
uptime
for b in "${builds[@]}"; do
  label=after
  [[ "$b" != "${builds[0]}" ]] && label=before
  flock /tmp/orvane-13742.lock node "$root/bench/load.mjs" --build "$b" --label "$label" "$@"
done
uptime
