#!/usr/bin/python3
"""Expected Earth-shadow entries and exits for core/tests/sat_shadow_test.cpp.

Computed apart from the C++ code: positions from Debian's python3-sgp4 (WGS-84, improved
mode), the Sun from the Astronomical Almanac's low-precision formula (not the series the
program uses), with its true distance, and the umbra decided from the apparent discs seen from
the satellite: inside the umbra when the Earth's disc (radius 6378.137 km) is larger than the
Sun's (696,000 km) and covers it whole. The program instead works with the shadow cone and a
fixed Sun distance; both describe the same umbra.

    /usr/bin/python3 tools/shadow_oracle.py > core/tests/fixtures/shadow_crossings.txt

Never run by the tests: its output is committed.
"""
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from sat_oracle import SETS, make_satrec  # noqa: E402

EARTH_R = 6378.137
SUN_R = 696000.0
AU = 149597870.7
D2R = math.pi / 180.0
STEP_DAYS = 10.0 / 86400.0
STOP_DAYS = 0.001 / 86400.0
DAYS = 3.0


def sun_position(jd):
    """Astronomical Almanac, low-precision Sun (about 0.01 degree), equator of date, km."""
    n = jd - 2451545.0
    mean_lon = (280.460 + 0.9856474 * n) % 360.0
    g = ((357.528 + 0.9856003 * n) % 360.0) * D2R
    lam = (mean_lon + 1.915 * math.sin(g) + 0.020 * math.sin(2 * g)) * D2R
    eps = (23.439 - 0.0000004 * n) * D2R
    dist = (1.00014 - 0.01671 * math.cos(g) - 0.00014 * math.cos(2 * g)) * AU
    x = math.cos(lam)
    y = math.cos(eps) * math.sin(lam)
    z = math.sin(eps) * math.sin(lam)
    return (dist * x, dist * y, dist * z)


def in_umbra(r, sun):
    to_earth = [-c for c in r]
    to_sun = [s - c for s, c in zip(sun, r)]
    d_earth = math.sqrt(sum(c * c for c in to_earth))
    d_sun = math.sqrt(sum(c * c for c in to_sun))
    earth_disc = math.asin(EARTH_R / d_earth)
    sun_disc = math.asin(SUN_R / d_sun)
    cos_sep = sum(a * b for a, b in zip(to_earth, to_sun)) / (d_earth * d_sun)
    separation = math.acos(max(-1.0, min(1.0, cos_sep)))
    return earth_disc > sun_disc and separation < earth_disc - sun_disc


def crossings(name):
    l1, l2 = SETS[name]
    satrec, epoch_jd = make_satrec(l1, l2)
    start = epoch_jd + 0.5

    def shadowed(jd):
        err, r, _ = satrec.sgp4_tsince((jd - epoch_jd) * 1440.0)
        assert err == 0, (name, jd, err)
        return in_umbra(r, sun_position(jd))

    out = []
    steps = int(round(DAYS / STEP_DAYS))
    before = shadowed(start)
    for i in range(1, steps + 1):
        t = start + i * STEP_DAYS
        now = shadowed(t)
        if now != before:
            lo, hi = t - STEP_DAYS, t
            while hi - lo > STOP_DAYS:
                mid = (lo + hi) * 0.5
                if shadowed(mid) == before:
                    lo = mid
                else:
                    hi = mid
            out.append(("entry" if now else "exit", (lo + hi) * 0.5))
        before = now
    return start, out


def main():
    print("# Earth-shadow entries and exits, made by tools/shadow_oracle.py; do not edit.")
    print("# set NAME START_JD DAYS, then one line per crossing: entry|exit JD")
    for name in ("iss", "molniya"):
        start, found = crossings(name)
        print(f"set {name} {start!r} {DAYS!r}")
        for kind, jd in found:
            print(f"{kind} {jd!r}")


if __name__ == "__main__":
    main()
