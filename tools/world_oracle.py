#!/usr/bin/python3
"""Checks the world map's answers of a running orvane-server against a computation of its own.

Debian's python3-sgp4 (WGS-84, improved mode) gives each satellite's TEME position from the
same element lines the server downloaded; the mean sidereal time turns it Earth-fixed, and
python3-erfa's gc2gd (a different algorithm from the server's) gives the geodetic latitude,
longitude and height on WGS-84. Every ground-track point must agree within 1e-5 degrees and
1 m, every sub-point within its three decimals (and the tenth of a kilometre), and the
footprint within 0.5 % of R·arccos(R/(R+h)), R = 6371 km.

    world_oracle.py SERVER_BASE ELEMENTS_URL UTC

ELEMENTS_URL answers the TLE text the server works from (the fixture element service, with
its clock fixed, answers every request with the same element sets). Run by
app/tests/server_world_test.sh.
"""
import datetime
import json
import math
import sys
import urllib.request
from pathlib import Path

import erfa

sys.path.insert(0, str(Path(__file__).resolve().parent))
from sat_oracle import gmst_deg, make_satrec  # noqa: E402

D2R = math.pi / 180.0
R2D = 180.0 / math.pi
TENTH_OF_A_METRE_KM = 1e-4
TRACK_DEG = 1e-5
TRACK_M = 1.0
SUBPOINT_DEG = 0.0005 + 1e-6  # half the last written decimal
SUBPOINT_KM = 0.05 + 1e-3
MAX_ROW_BYTES = 40


def get(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        return r.read()


def read_tle(text):
    lines = [line.rstrip() for line in text.splitlines() if line.strip()]
    sats = {}
    for k in range(0, len(lines) - 2, 3):
        name, l1, l2 = lines[k : k + 3]
        sats[int(l1[2:7])] = (name.strip(), l1, l2)
    return sats


def jd_of(text):
    """The Julian date as the server forms it: seconds and nanoseconds since 1970."""
    t = datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
    whole = int(t.replace(microsecond=0).timestamp())
    return 2440587.5 + (whole + t.microsecond * 1e-6) / 86400.0


def place(satrec, epoch_jd, jd):
    e, r, _ = satrec.sgp4_tsince((jd - epoch_jd) * 1440.0)
    if e != 0:
        return None
    th = gmst_deg(jd) * D2R
    x = math.cos(th) * r[0] + math.sin(th) * r[1]
    y = -math.sin(th) * r[0] + math.cos(th) * r[1]
    lon, lat, h = erfa.gc2gd(1, [x * 1000.0, y * 1000.0, r[2] * 1000.0])
    return lat * R2D, lon * R2D, h / 1000.0


def lon_gap(a, b):
    d = abs(a - b) % 360.0
    return min(d, 360.0 - d)


def check_track(base, number, sat, utc, failures):
    name, l1, l2 = sat
    query = f"utc={utc}&minutes_before=10&minutes_after=20&step_s=30"
    body = json.loads(get(f"{base}/api/v1/ground_track/{number}?{query}"))
    satrec, epoch_jd = make_satrec(l1, l2)
    jd0 = jd_of(body["utc"])
    worst_deg = worst_m = 0.0
    for k, p in enumerate(body["points"]):
        step = k - 20
        jd = jd0 + step * 30.0 / 86400.0
        lat, lon, h = place(satrec, epoch_jd, jd)
        worst_deg = max(worst_deg, abs(lat - p["latitude_deg"]), lon_gap(lon, p["longitude_deg"]))
        worst_m = max(worst_m, abs(h - p["altitude_km"]) * 1000.0)
        if not -180.0 < p["longitude_deg"] <= 180.0:
            failures.append(f"{name}: longitude {p['longitude_deg']} outside (-180, 180]")
    if len(body["points"]) != 61:
        failures.append(f"{name}: {len(body['points'])} points, not 61")
    if worst_deg > TRACK_DEG or worst_m > TRACK_M:
        failures.append(f"{name}: track off by {worst_deg:.2e} deg, {worst_m:.3f} m")
    now = body["now"]
    r = 6371.0
    expected = r * math.acos(r / (r + now["altitude_km"]))
    if abs(now["footprint_radius_km"] - expected) > 0.005 * expected:
        failures.append(f"{name}: footprint {now['footprint_radius_km']} km, not {expected:.1f}")
    print(f"{name}: {len(body['points'])} track points within {worst_deg:.1e} deg and "
          f"{worst_m:.2f} m; footprint {now['footprint_radius_km']} km")


def check_subpoints(base, sats, utc, failures):
    raw = get(f"{base}/api/v1/subpoints?utc={utc}")
    body = json.loads(raw)
    if body["columns"] != ["norad_id", "latitude_deg", "longitude_deg", "altitude_km", "sunlit"]:
        failures.append(f"subpoints columns {body['columns']}")
    jd = jd_of(body["utc"])
    worst_deg = worst_km = 0.0
    seen = 0
    for number, lat_w, lon_w, alt_w, sunlit in body["rows"]:
        if number not in sats:
            continue  # a newer object the TLE text cannot carry
        satrec, epoch_jd = make_satrec(*sats[number][1:])
        lat, lon, h = place(satrec, epoch_jd, jd)
        worst_deg = max(worst_deg, abs(lat - lat_w), lon_gap(lon, lon_w))
        worst_km = max(worst_km, abs(h - alt_w))
        if sunlit not in (0, 1):
            failures.append(f"{number}: sunlit {sunlit!r}")
        seen += 1
    if seen < len(sats):
        failures.append(f"subpoints: {seen} of {len(sats)} satellites")
    if worst_deg > SUBPOINT_DEG or worst_km > SUBPOINT_KM:
        failures.append(f"subpoints off by {worst_deg:.2e} deg, {worst_km:.3f} km")
    per_row = len(json.dumps(body["rows"], separators=(",", ":"))) / max(1, len(body["rows"]))
    if per_row > MAX_ROW_BYTES:
        failures.append(f"subpoints: {per_row:.1f} bytes a satellite")
    print(f"subpoints: {seen} satellites within {worst_deg:.1e} deg and {worst_km:.3f} km, "
          f"{per_row:.1f} bytes each, Sun over {body['sun']}")


def main():
    base, elements_url, utc = sys.argv[1:4]
    sats = read_tle(get(elements_url).decode())
    failures = []
    for number in sorted(sats):
        check_track(base, number, sats[number], utc, failures)
    check_subpoints(base, sats, utc, failures)
    for f in failures:
        print("FAIL:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
