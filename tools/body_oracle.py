#!/usr/bin/python3
"""Expected topocentric Sun and Moon for core/tests/ephemeris_test.cpp.

Computed apart from the C++ code, on Debian's python3-erfa, by another road:
- the light time solved by iteration, for the Moon too (the program takes one straight-line
  step), from barycentric positions (the program works geocentrically);
- the aberration applied to both bodies with the Earth's barycentric velocity, from the
  relativistic formula written out here (the program leaves it out for the Moon, where it
  cancels, and calls eraAb for the Sun);
- the Earth's orientation from the CIO-based celestial-to-terrestrial matrix (c2t06a, with
  UT1 = UTC and no polar motion) instead of the equinox-based TEME and mean sidereal time;
- the observer from erfa.gd2gc.
Where the two agree to a small fraction of an arcsecond, the program's frames, time scales
and corrections are right.

    /usr/bin/python3 tools/body_oracle.py > core/tests/fixtures/body_oracle.txt

Never run by the tests: its output is committed.
"""
import math

import erfa
import numpy as np

AU_KM = erfa.DAU / 1000.0
C_AU_PER_DAY = erfa.DAYSEC / erfa.AULT
R2D = 180.0 / math.pi

OBSERVERS = [
    (33.749, -84.388, 320.0),  # the default observer
    (-33.87, 151.21, 50.0),
    (64.15, -21.94, 30.0),
]
# UTC instants as Julian dates (no leap seconds inside a day), 2020 to 2030.
INSTANTS = [2458849.5 + k * 137.3137 + (k % 5) * 0.1931 for k in range(28)]


def split(jd):
    whole = math.floor(jd - 0.5) + 0.5
    return whole, jd - whole


def tt_of(jd_utc):
    u1, u2 = split(jd_utc)
    tai1, tai2 = erfa.utctai(u1, u2)
    return erfa.taitt(tai1, tai2)


def earth_bary(tt1, tt2):
    pvh, pvb = erfa.epv00(tt1, tt2)
    return pvh, pvb


def aberrate(p, v):
    """Relativistic aberration of the direction p for an observer moving at v (units of c)."""
    n = p / np.linalg.norm(p)
    gamma_inv = math.sqrt(1.0 - v.dot(v))
    ndv = n.dot(v)
    q = gamma_inv * n + (1.0 + ndv / (1.0 + gamma_inv)) * v
    q /= 1.0 + ndv
    return q / np.linalg.norm(q)


def apparent_gcrs_km(body, tt1, tt2):
    pvh, pvb = earth_bary(tt1, tt2)
    earth_pos = np.array(pvb["p"])
    earth_vel = np.array(pvb["v"])
    tau = 0.0
    for _ in range(6):
        if body == "sun":
            h, b = earth_bary(tt1, tt2 - tau)
            target = np.array(b["p"]) - np.array(h["p"])  # the Sun's barycentric position
        else:
            h, b = earth_bary(tt1, tt2 - tau)
            moon = erfa.moon98(tt1, tt2 - tau)
            target = np.array(b["p"]) + np.array(moon["p"])
        p = target - earth_pos
        tau = np.linalg.norm(p) / C_AU_PER_DAY
    direction = aberrate(p, earth_vel / C_AU_PER_DAY)
    # The length: the geometric distance at the instant, not the light path, which the
    # Earth's own motion during the light time lengthens by tens of kilometres.
    if body == "sun":
        geometric = -np.array(pvh["p"])
    else:
        geometric = np.array(erfa.moon98(tt1, tt2)["p"])
    return direction * np.linalg.norm(geometric) * AU_KM


def topocentric(body, jd_utc, observer):
    lat, lon, elev = observer
    tt1, tt2 = tt_of(jd_utc)
    u1, u2 = split(jd_utc)
    c2t = erfa.c2t06a(tt1, tt2, u1, u2, 0.0, 0.0)
    b = c2t @ apparent_gcrs_km(body, tt1, tt2)
    o = np.array(erfa.gd2gc(1, lon / R2D, lat / R2D, elev)) / 1000.0
    d = b - o
    phi, lam = lat / R2D, lon / R2D
    east = -math.sin(lam) * d[0] + math.cos(lam) * d[1]
    north = (-math.sin(phi) * math.cos(lam) * d[0] - math.sin(phi) * math.sin(lam) * d[1]
             + math.cos(phi) * d[2])
    up = math.cos(phi) * math.cos(lam) * d[0] + math.cos(phi) * math.sin(lam) * d[1] + math.sin(phi) * d[2]
    dist = math.sqrt(east * east + north * north + up * up)
    alt = math.asin(up / dist) * R2D
    az = math.atan2(east, north) * R2D % 360.0
    return alt, az, dist


def main():
    print("# Topocentric Sun and Moon, made by tools/body_oracle.py; do not edit.")
    print("# body UTC_JD LAT_DEG LON_DEG ELEV_M ALT_DEG AZ_DEG DISTANCE_KM (geometric)")
    for i, jd in enumerate(INSTANTS):
        observer = OBSERVERS[i % len(OBSERVERS)]
        for body in ("sun", "moon"):
            alt, az, dist = topocentric(body, jd, observer)
            print(f"{body} {jd!r} {observer[0]!r} {observer[1]!r} {observer[2]!r} "
                  f"{alt!r} {az!r} {dist!r}")


if __name__ == "__main__":
    main()
