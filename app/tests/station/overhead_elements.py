#!/usr/bin/python3
"""Prints OMM JSON of a satellite in a 12-hour circular orbit that stands, at the moment the
script runs, near a chosen altitude and azimuth for an observer: a local elements file for the
station's tests, which need a satellite up now and for the next minutes.

usage: overhead_elements.py LAT LON HEIGHT_M ALT_DEG AZ_DEG [NORAD_ID]

The placement is a grid search over the node and the mean anomaly with a Keplerian orbit; the
program's own model (SGP4) then puts it within a degree or so of the same spot.
"""
import datetime
import json
import math
import sys

D2R = math.pi / 180.0
MU_KM3_S2 = 398600.4418
REV_PER_DAY = 2.0
INCLINATION_DEG = 55.0


def gmst_deg(jd):
    d = jd - 2451545.0
    t = d / 36525.0
    return math.fmod(280.46061837 + 360.98564736629 * d + 0.000387933 * t * t - t ** 3 / 38710000.0,
                     360.0) % 360.0


def alt_az(node_deg, anomaly_deg, jd, lat, lon, h_m):
    n_rad_s = REV_PER_DAY * 2 * math.pi / 86400.0
    a = (MU_KM3_S2 / n_rad_s ** 2) ** (1.0 / 3.0)
    i, node, u = INCLINATION_DEG * D2R, node_deg * D2R, anomaly_deg * D2R
    x = a * (math.cos(node) * math.cos(u) - math.sin(node) * math.sin(u) * math.cos(i))
    y = a * (math.sin(node) * math.cos(u) + math.cos(node) * math.sin(u) * math.cos(i))
    z = a * math.sin(u) * math.sin(i)
    th = gmst_deg(jd) * D2R
    ex, ey = math.cos(th) * x + math.sin(th) * y, -math.sin(th) * x + math.cos(th) * y
    phi, lam = lat * D2R, lon * D2R
    nn = 6378.137 / math.sqrt(1 - 0.0066943799901413165 * math.sin(phi) ** 2)
    ox = (nn + h_m / 1000) * math.cos(phi) * math.cos(lam)
    oy = (nn + h_m / 1000) * math.cos(phi) * math.sin(lam)
    oz = (nn * 0.9933056200098587 + h_m / 1000) * math.sin(phi)
    dx, dy, dz = ex - ox, ey - oy, z - oz
    e = -math.sin(lam) * dx + math.cos(lam) * dy
    no = -math.sin(phi) * math.cos(lam) * dx - math.sin(phi) * math.sin(lam) * dy + math.cos(phi) * dz
    up = math.cos(phi) * math.cos(lam) * dx + math.cos(phi) * math.sin(lam) * dy + math.sin(phi) * dz
    return (math.asin(up / math.sqrt(e * e + no * no + up * up)) / D2R,
            math.atan2(e, no) / D2R % 360.0)


def main():
    lat, lon, h, want_alt, want_az = (float(v) for v in sys.argv[1:6])
    norad = int(sys.argv[6]) if len(sys.argv) > 6 else 99001
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    jd = now.timestamp() / 86400.0 + 2440587.5
    best = None
    for node in range(0, 360, 2):
        for anomaly in range(0, 360, 2):
            alt, az = alt_az(node, anomaly, jd, lat, lon, h)
            miss = (alt - want_alt) ** 2 + (math.remainder(az - want_az, 360.0)) ** 2
            if best is None or miss < best[0]:
                best = (miss, node, anomaly)
    _, node, anomaly = best
    print(json.dumps([{
        "OBJECT_NAME": "ORVANE TEST MEO", "OBJECT_ID": "2027-001A",
        "EPOCH": now.strftime("%Y-%m-%dT%H:%M:%S.000000"), "MEAN_MOTION": REV_PER_DAY,
        "ECCENTRICITY": 0.0001, "INCLINATION": INCLINATION_DEG, "RA_OF_ASC_NODE": float(node),
        "ARG_OF_PERICENTER": 0.0, "MEAN_ANOMALY": float(anomaly), "EPHEMERIS_TYPE": 0,
        "CLASSIFICATION_TYPE": "U", "NORAD_CAT_ID": norad, "ELEMENT_SET_NO": 999,
        "REV_AT_EPOCH": 1, "BSTAR": 0.0, "MEAN_MOTION_DOT": 0.0, "MEAN_MOTION_DDOT": 0.0}]))


if __name__ == "__main__":
    main()
