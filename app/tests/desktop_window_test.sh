#!/usr/bin/env bash
# The desktop program for real, on a virtual display: installed with `cmake --install` into a
# scratch prefix (so the links in bin/ and the resource directory are exercised too), its page
# files swapped for a small fixture page whose pixels and links the test knows. It checks:
#   - without any display: a report naming the display and a non-zero exit;
#   - the backend comes up on 127.0.0.1:13742 and the window "Orvane" shows the page at 1400x900;
#   - links the user clicks (target=_blank and a plain external link) reach the default browser
#     (a recording stand-in) while the window stays on its page; what a script tries on its own
#     (window.open, moving the page away) reaches nothing;
#   - a download (a link with a download attribute naming a path) is saved into the Downloads
#     folder the XDG user folders name, under its bare name, a second one beside it as
#     "name (1).ics", never elsewhere; the window says where in a notice; without the XDG
#     setting it goes into ~/Downloads, which is made;
#   - Ctrl+P opens the print dialog, and Escape closes it;
#   - closing the window ends the process at once with status 0, even with a stream open, and
#     so does SIGTERM;
#   - the web view kept no cache or site data on disk (its private folder for the run is gone).
# Needs port 13742 to itself (CTest: RESOURCE_LOCK port13742).
#
# usage: desktop_window_test.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
port=13742
base="http://127.0.0.1:$port"

fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${work:-} && -f $work/orvane.log ]]; then
    echo "---- orvane's standard error ----" >&2
    tail -n 40 "$work/orvane.log" >&2
  fi
  exit 1
}

# ---- inside the virtual display -------------------------------------------------------------
if [[ ${1:-} == --inside ]]; then
  work=$2
  cd "$work"
  # The web view's private folder for the run is made under XDG_RUNTIME_DIR.
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share XDG_CACHE_HOME=$work/cache \
    XDG_RUNTIME_DIR=$work/runtime NO_COLOR=1 ORVANE_LOG=info HOME=$work/home
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  "$work/prefix/bin/orvane" 2>"$work/orvane.log" &
  pid=$!
  stream=""
  cleanup() {
    [[ -n $stream ]] && kill "$stream" 2>/dev/null || true
    kill -9 "$pid" 2>/dev/null || true
  }
  trap cleanup EXIT

  for _ in $(seq 150); do
    curl -fsS -o /dev/null "$base/api/v1/health" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "orvane ended before its backend answered"
    sleep 0.2
  done
  curl -fsS -o /dev/null "$base/api/v1/health" || fail "the backend never answered $base/api/v1/health"

  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | head -n 1 || true)
    [[ -n $wid ]] && break
    sleep 0.2
  done
  [[ -n $wid ]] || fail "no visible window titled \"Orvane\""
  size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  [[ $size == 1400x900 ]] || fail "window size $size, expected 1400x900"

  # The page is drawn once the marker block has its colour (the web view paints it late).
  shot() { import -window "$wid" "$1" 2>/dev/null; }
  pixel() { identify -format "%[hex:p{$2,$3}]" "$1"; }
  drawn=""
  for _ in $(seq 100); do
    shot "$work/first.png"
    if [[ $(pixel "$work/first.png" 250 150) == 6AD1FF* ]]; then drawn=yes; break; fi
    sleep 0.2
  done
  [[ -n $drawn ]] || fail "the page never appeared in the window (pixel 250,150 is $(pixel "$work/first.png" 250 150))"
  colours=$(identify -format '%k' "$work/first.png")
  ((colours > 3)) || fail "the window looks blank: $colours colours"
  cp "$work/first.png" "$work/window.png"
  sleep 1.5  # the page's own attempts (window.open, moving away) are made by now
  shot "$work/before-clicks.png"

  xdotool mousemove --window "$wid" 250 150 click 1   # target=_blank
  sleep 0.5
  xdotool mousemove --window "$wid" 250 350 click 1   # plain link to another site
  for _ in $(seq 50); do
    [[ $(wc -l <"$work/opened.txt" 2>/dev/null || echo 0) -ge 2 ]] && break
    sleep 0.2
  done
  sleep 0.5
  expected=$'https://example.org/new-context\nhttps://example.org/same-window'
  opened=$(sort "$work/opened.txt" 2>/dev/null || true)
  [[ $opened == "$expected" ]] || fail "the default browser was asked for:
${opened:-nothing}
expected exactly:
$expected"

  xdotool mousemove 1500 950  # off the window: no hover left on the links
  sleep 0.3
  shot "$work/after-clicks.png"
  differing=$(compare -metric AE "$work/before-clicks.png" "$work/after-clicks.png" null: 2>&1 || true)
  [[ $differing == 0 ]] || fail "the window changed after the clicks ($differing pixels differ): it left its page"

  # A download: into the folder user-dirs.dirs names, under the link's bare name; again,
  # beside it; a notice says where.
  saved="$work/home/Saved here"
  xdotool mousemove --window "$wid" 250 550 click 1
  for _ in $(seq 50); do [[ -f "$saved/Passes tonight.ics" ]] && break; sleep 0.2; done
  [[ -f "$saved/Passes tonight.ics" ]] || fail "the download is not in $saved: $(find "$work/home" 2>/dev/null | head -n 8)"
  cmp -s "$saved/Passes tonight.ics" "$work/prefix/lib/orvane/static/fixture.ics" || fail "the saved download differs from the file served"
  sleep 0.5
  shot "$work/notice.png"
  grep -q "download saved.*Saved here/Passes tonight.ics" "$work/orvane.log" || fail "no 'download saved' line naming the file"
  # The notice covers the page's bottom edge, which the page paints in one colour.
  [[ $(pixel "$work/before-clicks.png" 700 880) != $(pixel "$work/notice.png" 700 880) ]] ||
    fail "no notice over the bottom of the page after the download"
  xdotool mousemove --window "$wid" 250 550 click 1
  for _ in $(seq 50); do [[ -f "$saved/Passes tonight (1).ics" ]] && break; sleep 0.2; done
  [[ -f "$saved/Passes tonight (1).ics" ]] || fail "the second download is not beside the first: $(ls "$saved")"
  cmp -s "$saved/Passes tonight.ics" "$work/prefix/lib/orvane/static/fixture.ics" || fail "the first download was overwritten"
  [[ $(find "$work/home" -type f | wc -l) == 2 ]] || fail "files saved elsewhere: $(find "$work/home" -type f)"
  if [[ -n ${ORVANE_WINDOW_SHOTS:-} ]]; then cp "$work/notice.png" "$ORVANE_WINDOW_SHOTS/window-download-notice.png"; fi

  # Ctrl+P: the print dialog, closed again with Escape.
  xdotool mousemove 1500 950
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key ctrl+p
  dialog=""
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --name '^Print$' 2>/dev/null | head -n 1 || true)
    [[ -n $dialog ]] && break
    sleep 0.2
  done
  [[ -n $dialog ]] || fail "Ctrl+P opened no print dialog"
  grep -q "printing the page" "$work/orvane.log" || fail "no 'printing the page' line"
  if [[ -n ${ORVANE_WINDOW_SHOTS:-} ]]; then import -window root "$ORVANE_WINDOW_SHOTS/window-print-dialog.png" 2>/dev/null || true; fi
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key Escape
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Print$' >/dev/null 2>&1 || break
    sleep 0.2
  done
  xdotool search --onlyvisible --name '^Print$' >/dev/null 2>&1 && fail "the print dialog did not close on Escape"

  # An open event stream must not hold the process back.
  curl -sN "$base/api/v1/sky/stream" >/dev/null 2>&1 &
  stream=$!
  sleep 0.5
  # orvane, told to stop by `how`, ends within 5 s with status 0 and leaves nothing on disk.
  ends_cleanly() {
    local how=$1
    for _ in $(seq 25); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && fail "orvane still running 5 s after $how"
    local status=0
    wait "$pid" || status=$?
    ((status == 0)) || fail "orvane ended with status $status after $how"
    for kept in "$work/share/org.orvane.Orvane" "$work/cache/org.orvane.Orvane" "$work"/runtime/orvane-web-*; do
      if [[ -e $kept ]]; then fail "the web view kept data on disk after $how: $(find "$kept" | head -n 8)"; fi
    done
  }
  python3 "$here/x11_close_window.py" "$wid"
  ends_cleanly "its window was closed"

  # Stopped by a signal rather than its window: the same clean end. This time without the XDG
  # setting: downloads go into ~/Downloads, made for them.
  rm "$XDG_CONFIG_HOME/user-dirs.dirs"
  "$work/prefix/bin/orvane" 2>"$work/orvane.log" &
  pid=$!
  for _ in $(seq 150); do
    curl -fsS -o /dev/null "$base/api/v1/health" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "orvane ended before its backend answered (second start)"
    sleep 0.2
  done
  compgen -G "$work/runtime/orvane-web-*" >/dev/null || fail "no private web folder while running"
  wid=""
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | head -n 1 || true)
    [[ -n $wid ]] && break
    sleep 0.2
  done
  [[ -n $wid ]] || fail "no visible window titled \"Orvane\" (second start)"
  for _ in $(seq 100); do
    shot "$work/second.png"
    [[ $(pixel "$work/second.png" 250 550) == 8FE388* ]] && break
    sleep 0.2
  done
  xdotool mousemove --window "$wid" 250 550 click 1
  for _ in $(seq 50); do [[ -f "$work/home/Downloads/Passes tonight.ics" ]] && break; sleep 0.2; done
  [[ -f "$work/home/Downloads/Passes tonight.ics" ]] || fail "without the XDG setting the download is not in ~/Downloads: $(find "$work/home" | head -n 8)"
  kill -TERM "$pid"
  ends_cleanly "SIGTERM"
  echo "PASS: window, page, links, close and SIGTERM"
  exit 0
fi

# ---- outside: set up, then run the part above on a virtual display --------------------------
build=${1:?usage: desktop_window_test.sh BUILD_DIR}
for tool in xvfb-run xdotool xwininfo import identify compare curl python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (make setup installs it)"
done
[[ -x $build/bin/orvane ]] || fail "$build/bin/orvane has not been built"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$build/bin/orvane" 2>&1) && fail "orvane without a display exited with status 0"
[[ $out == *display* ]] || fail "orvane without a display did not name the problem: $out"

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  fail "port $port is taken by another process (a running orvane or orvane-server?); stop it and run again"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-window.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install failed"
[[ -L $work/prefix/bin/orvane ]] || fail "the install has no bin/orvane link"

static=$work/prefix/lib/orvane/static
rm -rf "$static"
mkdir -p "$static"
cat >"$static/index.html" <<'HTML'
<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title>
<style>
  body { margin: 0; background: #0a0f1e; color: #ffffff; font: 24px sans-serif; }
  a { position: absolute; left: 100px; width: 300px; height: 100px; display: block; outline: none; }
  a, a:visited, a:hover, a:focus { color: #0a0f1e; }
  #blank { top: 100px; background: #6ad1ff; }
  #away { top: 300px; background: #ffd23f; }
  #calendar { top: 500px; background: #8fe388; }
</style></head>
<body>
  <p style="position:absolute; left:500px; top:100px">Orvane window test</p>
  <a id="blank" href="https://example.org/new-context" target="_blank">new context</a>
  <a id="away" href="https://example.org/same-window">same window</a>
  <a id="calendar" href="/fixture.ics" download="../../evil/Passes tonight.ics">calendar</a>
  <script>
    window.addEventListener('load', () => {
      window.open('https://example.org/script-window');
      setTimeout(() => { location.href = 'https://example.org/script-navigation'; }, 300);
    });
  </script>
</body></html>
HTML

printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n' >"$static/fixture.ics"
# Where downloads go, as xdg-user-dirs writes it.
mkdir -p "$work/home" "$work/config"
printf 'XDG_DOWNLOAD_DIR="$HOME/Saved here"\n' >"$work/config/user-dirs.dirs"

# The default browser: a recorder of the addresses it is handed.
mkdir -p "$work/config" "$work/share/applications"
cat >"$work/browser" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$work/opened.txt"
SH
chmod +x "$work/browser"
cat >"$work/share/applications/orvane-test-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recording browser
Exec=$work/browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
DESKTOP
cat >"$work/config/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=orvane-test-browser.desktop
x-scheme-handler/https=orvane-test-browser.desktop
LIST

xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside "$work"
