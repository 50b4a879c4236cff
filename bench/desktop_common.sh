# Shared by the scripts that run the `orvane` window on a virtual display and watch it from
# /proc (desktop_cpu.sh, soak.sh). Sourced, not run; `who` names the script in messages.

HZ=$(getconf CLK_TCK)

# A process and every live process below it (the web view's WebKit processes).
tree_pids() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree_pids "$child"; done
}
# CPU ticks (user + system): fields 14 and 15 of /proc/PID/stat; the command name (field 2)
# may hold spaces.
ticks_of() {
  local stat
  stat=$(cat /proc/"$1"/stat 2>/dev/null) || { echo 0; return; }
  stat=${stat##*) }
  read -r -a f <<<"$stat"
  echo $((f[11] + f[12]))
}
name_of() { cat /proc/"$1"/comm 2>/dev/null || echo gone; }

# Before anything starts: the tools, the built program, and port 13742 free.
check_desktop_ready() {
  local tool
  for tool in xvfb-run xdotool curl bc python3; do
    command -v "$tool" >/dev/null || { echo "$who: $tool is missing (make setup installs it)" >&2; exit 1; }
  done
  [[ -x $BUILD_DIR/bin/orvane ]] || { echo "$who: $BUILD_DIR/bin/orvane has not been built" >&2; exit 1; }
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
    echo "$who: port $PORT is taken; run under flock /tmp/orvane-13742.lock with nothing else on it" >&2
    exit 1
  fi
}

# Starts the element-service fixture in the background (extra arguments go to it), sets
# `fixture` to its pid and points the program at it. The caller's EXIT trap calls
# stop_fixture.
start_fixture() {
  local work=$1
  shift
  python3 tools/fixture_element_service.py --port 0 --port-file "$work/fixture.port" "$@" \
    >"$work/fixture.log" 2>&1 &
  fixture=$!
  for _ in $(seq 100); do
    [[ -s $work/fixture.port ]] && break
    sleep 0.1
  done
  [[ -s $work/fixture.port ]] || { echo "$who: the element-service fixture wrote no port" >&2; exit 1; }
  export ORVANE_ELEMENT_SERVICE_BASE=http://127.0.0.1:$(cat "$work/fixture.port")
}
# The fixture's end by our signal is no failure of the run (under `set -e` a bare `wait` on it
# would make the script's status 143).
stop_fixture() {
  if [[ -n ${fixture:-} ]] && kill "$fixture" 2>/dev/null; then wait "$fixture" 2>/dev/null || true; fi
}

# Inside the virtual display: waits for the backend's health answer and for the window titled
# Orvane, failing with the program's log if it ends first.
wait_for_window() {
  local pid=$1 log=$2
  for _ in $(seq 150); do
    curl -fsS -o /dev/null "$BASE/api/v1/health" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { echo "$who: orvane ended early; its log:" >&2; tail -n 20 "$log" >&2; exit 1; }
    sleep 0.2
  done
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Orvane$' >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "$who: no window titled Orvane" >&2
  exit 1
}
