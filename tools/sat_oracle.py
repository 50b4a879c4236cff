#!/usr/bin/python3
"""Expected satellite altitudes and azimuths for core/tests/sat_position_test.cpp.

Runs Debian's python3-sgp4 as a numeric oracle (WGS-84, improved mode) on the same inputs
our reader produces, then turns the TEME position into altitude and azimuth with the same
formulas the program uses. Prints C++ table rows; paste them into the test when the cases
change. Never run by the tests themselves.
"""
import math
from sgp4.api import Satrec, WGS84

D2R = 0.017453292519943295
R2D = 57.29577951308232
OBSERVER = (33.749, -84.388, 320.0)  # the default observer

SETS = {
    "iss": ("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
            "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537"),
    "molniya": ("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
                "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"),
    "geosync": ("1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
                "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119"),
}
OFFSETS_DAYS = [-0.5, 0.0, 0.1234, 1.5, 10.25]


def jd_of_date(y, m, d):
    a = (14 - m) // 12
    yy = y + 4800 - a
    mm = m + 12 * a - 3
    return d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - yy // 100 + yy // 400 - 32045 - 0.5


def epoch_parts(line1):
    yy = int(line1[18:20])
    year = 2000 + yy if yy < 57 else 1900 + yy
    day = float(line1[20:32])
    whole = math.trunc(day)
    secs = (day - whole) * 86400.0
    wsec = math.trunc(secs)
    nanos = math.floor((secs - wsec) * 1e9 + 0.5)
    ns_of_day = wsec * 1_000_000_000 + nanos
    jd0 = jd_of_date(year, 1, 1) + (whole - 1)
    return jd0, ns_of_day


def gmst_deg(jd):
    d = jd - 2451545.0
    t = d / 36525.0
    theta = ((280.46061837 + 360.98564736629 * d) + 0.000387933 * t * t) + t * t * t / (-38710000.0)
    r = math.fmod(theta, 360.0)
    return r + 360.0 if r < 0 else r


def alt_az(x, y, z, jd, observer=OBSERVER):
    lat, lon, elev = observer
    phi, lam, h = lat * D2R, lon * D2R, elev / 1000.0
    th = gmst_deg(jd) * D2R
    X = math.cos(th) * x + math.sin(th) * y
    Y = -math.sin(th) * x + math.cos(th) * y
    Z = z
    n = 6378.137 / math.sqrt(1 - 0.0066943799901413165 * math.sin(phi) * math.sin(phi))
    xo = (n + h) * math.cos(phi) * math.cos(lam)
    yo = (n + h) * math.cos(phi) * math.sin(lam)
    zo = (n * 0.9933056200098587 + h) * math.sin(phi)
    dx, dy, dz = X - xo, Y - yo, Z - zo
    e = -math.sin(lam) * dx + math.cos(lam) * dy
    nn = -math.sin(phi) * math.cos(lam) * dx - math.sin(phi) * math.sin(lam) * dy + math.cos(phi) * dz
    u = math.cos(phi) * math.cos(lam) * dx + math.cos(phi) * math.sin(lam) * dy + math.sin(phi) * dz
    alt = math.asin(u / math.sqrt(e * e + nn * nn + u * u)) * R2D
    az = math.fmod(math.atan2(e, nn) * R2D, 360.0)
    if az < 0:
        az += 360.0
    return alt, az


def make_satrec(l1, l2):
    """The propagator for two element lines, and the whole-second epoch the time since
    epoch is counted from (epochs after 2000)."""
    jd0, ns = epoch_parts(l1)
    frac = ns / 86400e9
    s = Satrec()
    s.sgp4init(WGS84, 'i', int(l1[2:7]), (jd0 + frac) - 2433281.5,
               float(l1[53] + "0." + l1[54:59] + "e" + l1[59:61]), 0.0, 0.0,
               float("0." + l2[26:33]), float(l2[34:42]) * D2R, float(l2[8:16]) * D2R,
               float(l2[43:51]) * D2R, float(l2[52:63]) * (math.pi / 720.0), float(l2[17:25]) * D2R)
    return s, jd0 + (ns // 1_000_000_000) / 86400.0


def main():
    for name, (l1, l2) in SETS.items():
        s, whole_second_jd = make_satrec(l1, l2)
        for off in OFFSETS_DAYS:
            jd = whole_second_jd + off
            e, r, v = s.sgp4_tsince((jd - whole_second_jd) * 1440.0)
            assert e == 0, (name, off, e)
            alt, az = alt_az(*r, jd)
            print(f'    {{"{name}", {off!r}, {alt!r}, {az!r}}},')


if __name__ == "__main__":
    main()
