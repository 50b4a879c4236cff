#!/usr/bin/env bash
# orvane-server's command line: --help and --version answer on standard output and exit 0
# without serving anything; every other argument gets a usage line on standard error and
# exit status 2. The help text and the manual page both name every environment variable the
# server reads. Binds no port: an answer that started the server would time out here.
#
# usage: server_options_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=prologue.sh
source "$(dirname "$0")/prologue.sh"

man_page=$source_dir/app/desktop/orvane-server.1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# Every case is checked and every failure reported before the verdict.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

variables=(ORVANE_STAR_CATALOG ORVANE_ELEMENT_SERVICE_BASE ORVANE_ELEMENT_RETRY_S ORVANE_ELEMENTS_FILE ORVANE_LOG NO_COLOR APP_VERSION XDG_CONFIG_HOME XDG_CACHE_HOME)

# arguments (one field each) ; exit status ; standard output ; standard error
# "-" for an output means: must be empty; otherwise a grep -E pattern it must match.
cases=(
  "--help;0;^Usage: orvane-server;-"
  "--version;0;^orvane-server ${version//./\\.}\$;-"
  "--verbose;2;-;^usage: orvane-server \[--help \| --version\]\$"
  "-h;2;-;unknown option '-h'"
  "--version=2;2;-;unknown option '--version=2'"
  ";2;-;unknown option ''"
  "serve;2;-;unknown option 'serve'"
  "--help;--version;2;-;usage: "
  "--version;--version;2;-;usage: "
)
for case in "${cases[@]}"; do
  IFS=';' read -r -a parts <<<"$case"
  n=${#parts[@]}
  args=("${parts[@]:0:n-3}")
  want_status=${parts[n-3]} want_out=${parts[n-2]} want_err=${parts[n-1]}
  status=0
  timeout 10 "$bin" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null || status=$?
  label="orvane-server ${args[*]@Q}"
  [[ $status == 124 ]] && { fail "$label: still running after 10 s"; continue; }
  [[ $status == "$want_status" ]] || fail "$label: exit status $status, want $want_status"
  for stream in out err; do
    want=want_$stream
    if [[ ${!want} == - ]]; then
      [[ -s $work/$stream ]] && fail "$label: std$stream should be empty: $(head -c 300 "$work/$stream")"
    else
      grep -qE -- "${!want}" "$work/$stream" || fail "$label: std$stream lacks /${!want}/: $(head -c 300 "$work/$stream")"
    fi
  done
done

# The help text is the user's first source: the address served and every variable read.
timeout 10 "$bin" --help >"$work/help" || true
grep -qF "http://127.0.0.1:13742/" "$work/help" || fail "--help does not name the address served"
for v in "${variables[@]}"; do
  grep -qw -- "$v" "$work/help" || fail "--help does not explain $v"
  grep -qE -- "^\.B $v\$" "$man_page" || fail "the manual page has no entry for $v"
done
# An unwritable standard output is an error, not a silent success.
status=0
timeout 10 "$bin" --help >/dev/full 2>"$work/err" || status=$?
[[ $status == 1 ]] || fail "--help into a full device: exit status $status, want 1"

((failures == 0)) || exit 1
echo "orvane-server: ${#cases[@]} command lines answered, help and manual page name every variable"
