#!/usr/bin/python3
"""Expected range, range rate and Doppler-corrected frequencies for core/tests/doppler_test.cpp.

python3-sgp4 (WGS-84, improved mode) gives the TEME position and velocity; they are turned into
the Earth-fixed frame by the mean sidereal time, the velocity less the Earth's rotation at the
rate that sidereal time advances, and the range rate is the velocity along the line of sight
from the observer. Prints C++ table rows; paste them into the test when the cases change.
Never run by the tests themselves.
"""
import math

from sat_oracle import D2R, SETS, gmst_deg, make_satrec

C_KM_S = 299792.458
OMEGA_RAD_S = 360.98564736629 * D2R / 86400.0
OBSERVERS = {
    "atlanta": (33.749, -84.388, 320.0),  # the default observer
    "tromso": (69.6492, 18.9553, 100.0),
    "quito": (-0.1807, -78.4678, 2850.0),
}
OFFSETS_DAYS = [0.0, 0.1234, 1.5]
DOWNLINK_HZ = 437_000_000
UPLINK_HZ = 145_900_000


def observer_ef(lat, lon, elev_m):
    phi, lam, h = lat * D2R, lon * D2R, elev_m / 1000.0
    n = 6378.137 / math.sqrt(1 - 0.0066943799901413165 * math.sin(phi) ** 2)
    return ((n + h) * math.cos(phi) * math.cos(lam), (n + h) * math.cos(phi) * math.sin(lam),
            (n * 0.9933056200098587 + h) * math.sin(phi))


def range_and_rate(r, v, jd, observer):
    th = gmst_deg(jd) * D2R
    c, s = math.cos(th), math.sin(th)
    p = (c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2])
    # d/dt of the rotated position: the rotated velocity plus the rotation's own term.
    w = (c * v[0] + s * v[1] + OMEGA_RAD_S * p[1], -s * v[0] + c * v[1] - OMEGA_RAD_S * p[0], v[2])
    o = observer_ef(*observer)
    d = [p[i] - o[i] for i in range(3)]
    rng = math.sqrt(sum(x * x for x in d))
    return rng, sum(d[i] * w[i] for i in range(3)) / rng


def main():
    for name, (l1, l2) in SETS.items():
        s, whole_second_jd = make_satrec(l1, l2)
        for place, observer in OBSERVERS.items():
            for off in OFFSETS_DAYS:
                jd = whole_second_jd + off
                e, r, v = s.sgp4_tsince(off * 1440.0)
                assert e == 0, (name, off, e)
                rng, rate = range_and_rate(r, v, jd, observer)
                down = round(DOWNLINK_HZ * (1 - rate / C_KM_S))
                up = round(UPLINK_HZ / (1 - rate / C_KM_S))
                print(f'    {{"{name}", "{place}", {off!r}, {rng!r}, {rate!r}, {down}, {up}}},')


if __name__ == "__main__":
    main()
