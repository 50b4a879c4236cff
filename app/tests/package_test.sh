#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack into a temporary folder, its control
# fields, its files, lintian (no error allowed), the software-centre entry and the menu entry;
# then the unpacked orvane-server must find its page and catalogue beside itself and serve
# them. The server part needs 127.0.0.1:13742 (CTest: RESOURCE_LOCK port13742); when the port
# is taken everything else is still checked and the test ends as skipped (77).
#
# usage: package_test.sh BUILD_DIR
# shellcheck source-path=SCRIPTDIR source=prologue.sh
source "$(dirname "$0")/prologue.sh"

for tool in cpack dpkg-deb lintian appstreamcli desktop-file-validate curl python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (make setup installs it)"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"

# --- build ---------------------------------------------------------------------------------
# The umask `make package` uses: some folders are made by plain mkdir while staging.
(cd "$build" && umask 022 && cpack --config CPackConfig.cmake -B "$work/out") >"$work/cpack.log" 2>&1 ||
  fail "cpack failed"
deb=$work/out/orvane_${version}_${arch}.deb
[[ -f $deb ]] || fail "expected $(basename "$deb"), got: $(cd "$work/out" && ls ./*.deb 2>/dev/null)"

# --- control fields ------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == orvane ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), the build says $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == science ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Description) == "real-time polar sky map"* ]] || fail "Description: $(field Description)"
(($(field Description | wc -l) > 3)) || fail "the description has no long text"
depends=$(field Depends)
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ :].*//')
# Computed from the binaries: the C and C++ libraries and libcurl are always linked, and
# nothing that only a build needs may be required at run time.
for lib in libc6 libstdc++6 libcurl4; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib: $depends"
done
if grep -E -- '-dev$|^(cmake|ninja-build|nodejs|npm|g\+\+|gcc)$' <<<"$depends_names"; then
  fail "a build-only package among the run-time dependencies: $depends"
fi

# --- files ---------------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$deb" "$root"
lib=$root/usr/lib/orvane
expect=(usr/lib/orvane/orvane-server usr/lib/orvane/static/index.html
  usr/lib/orvane/static/zipcodes.json usr/lib/orvane/data/hipparcos_full.json
  usr/share/man/man1/orvane-server.1.gz
  usr/share/doc/orvane/copyright usr/share/doc/orvane/changelog.gz usr/share/doc/orvane/LICENSE)
for f in "$source_dir"/data/LICENSE-*; do expect+=("usr/share/doc/orvane/$(basename "$f")"); done
desktop_built=""
if [[ -x $build/bin/orvane ]]; then
  desktop_built=1
  expect+=(usr/lib/orvane/orvane usr/share/man/man1/orvane.1.gz
    usr/share/applications/org.orvane.Orvane.desktop
    usr/share/icons/hicolor/scalable/apps/orvane.svg
    usr/share/metainfo/org.orvane.Orvane.metainfo.xml)
fi
for f in "${expect[@]}"; do [[ -f $root/$f ]] || fail "the package lacks /$f"; done
for program in orvane-server ${desktop_built:+orvane}; do
  [[ $(readlink "$root/usr/bin/$program") == ../lib/orvane/$program ]] ||
    fail "/usr/bin/$program is not a relative link to ../lib/orvane/$program"
done
head -n 1 "$root/usr/share/doc/orvane/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
# The program's licence as LICENSE names it (SPDX), in Debian's name for it in the copyright file.
licence=$(sed -n '1s/^SPDX-License-Identifier: //p' "$source_dir/LICENSE")
[[ $licence == MIT ]] || fail "LICENSE names '$licence', not MIT"
sed -n '/^Files: \*$/,/^$/p' "$root/usr/share/doc/orvane/copyright" | grep -qx 'License: Expat' ||
  fail "the copyright file does not put the program's files under Expat (MIT)"
cmp -s "$source_dir/LICENSE" "$root/usr/share/doc/orvane/LICENSE" || fail "the package's LICENSE differs"
if [[ -n $desktop_built ]]; then
  grep -qF "<project_license>$licence</project_license>" \
    "$root/usr/share/metainfo/org.orvane.Orvane.metainfo.xml" || fail "metainfo project_license is not $licence"
fi
zcat "$root/usr/share/doc/orvane/changelog.gz" | head -n 1 | grep -q "^orvane ($version) " ||
  fail "the changelog's first entry is not version $version"

# --- lintian, software centre, menu --------------------------------------------------------
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -q '^E: ' "$work/lintian.log" && lintian_status=1
((lintian_status == 0)) || { cat "$work/lintian.log" >&2; fail "lintian reports errors"; }
if [[ -n $desktop_built ]]; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.orvane.Orvane.metainfo.xml" \
    >"$work/appstream.log" 2>&1 || fail "appstreamcli validate: the metainfo file is invalid"
  desktop-file-validate "$root/usr/share/applications/org.orvane.Orvane.desktop" \
    >"$work/desktop.log" 2>&1 || fail "desktop-file-validate: the menu entry is invalid"
  grep -q . "$work/desktop.log" && { cat "$work/desktop.log" >&2; fail "desktop-file-validate complains"; }
fi

# --- the unpacked program ------------------------------------------------------------------
server=$root/usr/bin/orvane-server
[[ $(timeout 10 "$server" --version) == "orvane-server $version" ]] ||
  fail "--version of the unpacked server: $(timeout 10 "$server" --version 2>&1)"

if port_taken; then
  echo "package: built and checked, lintian: $(grep -c '^W: ' "$work/lintian.log") warnings"
  echo "SKIPPED the unpacked server: port 13742 is taken by another process"
  exit 77
fi

python3 "$source_dir/tools/fixture_element_service.py" --port 0 --port-file "$work/fixture.port" \
  >"$work/fixture.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/fixture.port ]] && break; sleep 0.1; done
[[ -s $work/fixture.port ]] || fail "the element-service fixture did not start"

# Run from an empty folder with no catalogue variable, so only the catalogue beside the
# program can be found.
(cd "$work" && exec env -u ORVANE_STAR_CATALOG -u APP_VERSION NO_COLOR=1 ORVANE_LOG=info \
  ORVANE_ELEMENT_SERVICE_BASE="http://127.0.0.1:$(cat "$work/fixture.port")" \
  "$server" 2>"$work/server.log") &
pids+=($!)
wait_for_health 100 0.1 ||
  fail "the unpacked server did not answer /api/v1/health within 10 s"
health=$(curl -s "$base/api/v1/health")
[[ $health == "{\"service\":\"orvane-app\",\"status\":\"ok\",\"version\":\"$version\"}" ]] ||
  fail "health: $health"
grep -q "star catalog loaded.*path=$lib/data/hipparcos_full.json" "$work/server.log" ||
  fail "the catalogue beside the program was not loaded"
grep -q "serving frontend.*path=$lib/static" "$work/server.log" || fail "no page served from $lib/static"
page=$(curl -s -w '\n%{http_code}' "$base/")
[[ ${page##*$'\n'} == 200 && $page == *"<title>"* ]] || fail "the page at /: ${page:0:200}"
[[ $(curl -s -o /dev/null -w '%{http_code}' "$base/zipcodes.json") == 200 ]] || fail "/zipcodes.json"
stars=""
for _ in $(seq 50); do
  stars=$(curl -s "$base/api/v1/sky" | python3 -c 'import json,sys
try: print(len(json.load(sys.stdin)["stars"]))
except Exception: print("")') || true
  [[ -n $stars ]] && break
  sleep 0.2
done
[[ -n $stars ]] || fail "no sky snapshot within 10 s"
((stars > 100)) || fail "the snapshot lists $stars stars"

echo "package $(basename "$deb"): control fields, files, lintian ($(grep -c '^W: ' "$work/lintian.log") warnings)," \
  "metainfo and menu entry valid; the unpacked server serves the page and $stars stars"
