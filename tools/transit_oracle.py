#!/usr/bin/python3
"""Expected transits and near misses for core/tests/sat_transits_test.cpp.

A search of its own, apart from the C++ one: Debian's python3-sgp4 sampled every second over
the whole window (no pass search, no coarse step), the Sun and the Moon from python3-erfa by
tools/body_oracle.py's road (barycentric light time, aberration written out, the CIO-based
Earth orientation with the Earth rotation angle, UT1 = UTC), each minimum of the separation
refined by golden section; the centre line's ground point found on the true geodetic height
(erfa.gc2gd) rather than on a grown ellipsoid, and its nearest point to the observer by
golden section along the track.

    /usr/bin/python3 tools/transit_oracle.py > core/tests/fixtures/transit_oracle.txt

Never run by the tests: its output is committed. Takes a minute or so.

    /usr/bin/python3 tools/transit_oracle.py --centre-lines ANSWER.json ELEMENTS.tle ELEVATION_M

checks instead the `centre_line` of every event of a transits answer (the whole list's, or
one satellite's): from each of its points, at the observer's elevation, the satellite must
pass within 100 m of the line of sight to the body's centre. ELEMENTS.tle holds the element
sets the answer was computed from. Run by app/tests/server_world_test.sh.
"""
import datetime
import json
import math
import sys
from pathlib import Path

import erfa
import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from body_oracle import apparent_gcrs_km, tt_of  # noqa: E402
from sat_oracle import SETS, make_satrec  # noqa: E402

OBSERVER = (33.749, -84.388, 320.0)  # the default observer
DAYS = 30.0
MAX_KM = 100.0
START_AFTER_EPOCH_DAYS = 0.5
MOON_RADIUS_KM = 1737.4
SUN_RADIUS_KM = 696000.0
NODE_DAYS = 1.0 / 24.0
R2D = 180.0 / math.pi
D2R = math.pi / 180.0
GOLDEN = 0.6180339887498949


def gmst_rad(jd):
    d = jd - 2451545.0
    t = d / 36525.0
    theta = ((280.46061837 + 360.98564736629 * d) + 0.000387933 * t * t) + t * t * t / (-38710000.0)
    return np.mod(theta, 360.0) * D2R


class Sky:
    """The satellite and both bodies, Earth-fixed, for the observer."""

    def __init__(self, l1, l2, start, days):
        self.sat, self.epoch = make_satrec(l1, l2)
        lat, lon, elev = OBSERVER
        self.phi, self.lam, self.h_m = lat * D2R, lon * D2R, elev
        self.obs = np.array(erfa.gd2gc(1, self.lam, self.phi, elev)) / 1000.0
        # The bodies at hourly nodes, in the GCRS, with the slow part of the Earth's
        # orientation (celestial to intermediate); both interpolated between nodes.
        self.node0 = start - 2 * NODE_DAYS
        count = int(days / NODE_DAYS) + 6
        self.nodes = {"sun": [], "moon": []}
        self.c2i = []
        for k in range(count):
            jd = self.node0 + k * NODE_DAYS
            tt1, tt2 = tt_of(jd)
            for body in ("sun", "moon"):
                self.nodes[body].append(apparent_gcrs_km(body, tt1, tt2))
            self.c2i.append(erfa.c2i06a(tt1, tt2))
        self.nodes = {b: np.array(v) for b, v in self.nodes.items()}
        self.c2i = np.array(self.c2i)

    def satellite(self, jd):
        jd = np.atleast_1d(jd)
        tsince_days = jd - self.epoch
        n = len(jd)
        e, r, _ = self.sat.sgp4_array(np.full(n, self.sat.jdsatepoch),
                                      self.sat.jdsatepochF + tsince_days)
        th = gmst_rad(jd)
        x = np.cos(th) * r[:, 0] + np.sin(th) * r[:, 1]
        y = -np.sin(th) * r[:, 0] + np.cos(th) * r[:, 1]
        out = np.stack([x, y, r[:, 2]], axis=1)
        out[e != 0] = np.nan
        return out

    def body(self, name, jd):
        jd = np.atleast_1d(jd)
        u = (jd - self.node0) / NODE_DAYS
        k = np.floor(u).astype(int)
        f = u - k
        # Four-point Lagrange on nodes k-1 .. k+2.
        w = [-f * (f - 1) * (f - 2) / 6, (f + 1) * (f - 1) * (f - 2) / 2,
             -(f + 1) * f * (f - 2) / 2, (f + 1) * f * (f - 1) / 6]
        nodes = self.nodes[name]
        gcrs = sum(w[i][:, None] * nodes[k - 1 + i] for i in range(4))
        c2i = self.c2i[k] * (1 - f)[:, None, None] + self.c2i[k + 1] * f[:, None, None]
        cirs = np.einsum("nij,nj->ni", c2i, gcrs)
        whole = np.floor(jd - 0.5) + 0.5
        era = erfa.era00(whole, jd - whole)
        x = np.cos(era) * cirs[:, 0] + np.sin(era) * cirs[:, 1]
        y = -np.sin(era) * cirs[:, 0] + np.cos(era) * cirs[:, 1]
        return np.stack([x, y, cirs[:, 2]], axis=1)

    def enu(self, p):
        d = p - self.obs
        phi, lam = self.phi, self.lam
        east = -math.sin(lam) * d[..., 0] + math.cos(lam) * d[..., 1]
        north = (-math.sin(phi) * math.cos(lam) * d[..., 0] - math.sin(phi) * math.sin(lam) * d[..., 1]
                 + math.cos(phi) * d[..., 2])
        up = (math.cos(phi) * math.cos(lam) * d[..., 0] + math.cos(phi) * math.sin(lam) * d[..., 1]
              + math.sin(phi) * d[..., 2])
        return east, north, up

    def altitude(self, p):
        e, n, u = self.enu(p)
        return np.arcsin(u / np.sqrt(e * e + n * n + u * u))

    def look(self, name, jd, observer=None):
        """Separation, the body's radius, both radians, and the range, km."""
        o = self.obs if observer is None else observer
        s = self.satellite(jd) - o
        b = self.body(name, jd) - o
        c = np.cross(s, b)
        sep = np.arctan2(np.linalg.norm(c, axis=1), np.einsum("ni,ni->n", s, b))
        radius_km = MOON_RADIUS_KM if name == "moon" else SUN_RADIUS_KM
        return sep, np.arcsin(radius_km / np.linalg.norm(b, axis=1)), np.linalg.norm(s, axis=1)

    def shadow_point(self, name, jd):
        """Where the line from the body's centre through the satellite comes down to the
        observer's geodetic height."""
        s = self.satellite(jd)[0]
        b = self.body(name, jd)[0]
        u = (s - b) / np.linalg.norm(s - b)

        def height(lam):
            p = s + lam * u
            _, _, h = erfa.gc2gd(1, p * 1000.0)
            return h - self.h_m

        lo, hi = 0.0, 1.0
        while height(hi) > 0:
            hi *= 2.0
            if hi > 1e5:
                return None
        while hi - lo > 1e-7:
            mid = 0.5 * (lo + hi)
            if height(mid) > 0:
                lo = mid
            else:
                hi = mid
        return s + 0.5 * (lo + hi) * u


def golden_min(f, lo, hi, tol):
    a, b = lo, hi
    c, d = b - GOLDEN * (b - a), a + GOLDEN * (b - a)
    fc, fd = f(c), f(d)
    while b - a > tol:
        if fc <= fd:
            b, d, fd = d, c, fc
            c = b - GOLDEN * (b - a)
            fc = f(c)
        else:
            a, c, fc = c, d, fd
            d = a + GOLDEN * (b - a)
            fd = f(d)
    return 0.5 * (a + b)


def root(f, lo, hi, tol):
    rising = f(hi) > 0
    while hi - lo > tol:
        mid = 0.5 * (lo + hi)
        if (f(mid) > 0) == rising:
            hi = mid
        else:
            lo = mid
    return 0.5 * (lo + hi)


def events(sky, start, days):
    seconds = np.arange(0.0, days * 86400.0 + 1.0, 1.0)
    out = []
    chunk = 200000
    for c0 in range(0, len(seconds), chunk):
        # One sample of overlap either side, so minima at chunk edges are seen.
        lo = max(0, c0 - 1)
        hi = min(len(seconds), c0 + chunk + 1)
        jd = start + seconds[lo:hi] / 86400.0
        sat = sky.satellite(jd)
        up = sky.altitude(sat) > 0
        idx = np.nonzero(up)[0]
        if len(idx) == 0:
            continue
        for name in ("sun", "moon"):
            b = sky.body(name, jd[idx])
            radius_km = MOON_RADIUS_KM if name == "moon" else SUN_RADIUS_KM
            dist = np.linalg.norm(b - sky.obs, axis=1)
            limb_up = sky.altitude(b) + np.arcsin(radius_km / dist) > 0
            s = sat[idx] - sky.obs
            bb = b - sky.obs
            sep = np.arctan2(np.linalg.norm(np.cross(s, bb), axis=1), np.einsum("ni,ni->n", s, bb))
            sep[~limb_up] = np.inf
            rng = np.linalg.norm(s, axis=1)
            for j in range(1, len(idx) - 1):
                if idx[j] - idx[j - 1] != 1 or idx[j + 1] - idx[j] != 1:
                    continue
                if lo + idx[j] < c0 or lo + idx[j] >= c0 + chunk:
                    continue
                # Far enough that even walking straight across the line of sight would not
                # reach the centre line.
                if not (sep[j] <= sep[j - 1] and sep[j] < sep[j + 1]
                        and sep[j] * rng[j] < 2.0 * MAX_KM + 10.0):
                    continue
                t_k = jd[idx[j]]
                out.append((name, t_k))
    return out


def describe(sky, name, t_k):
    def sep_at(x):
        return sky.look(name, t_k + x / 86400.0)[0][0]

    x = golden_min(sep_at, -1.0, 1.0, 1e-5)
    t = t_k + x / 86400.0
    sep, radius, rng = (v[0] for v in sky.look(name, t))
    transit = sep < radius
    duration = None
    if transit:
        def inside(y):
            s, r, _ = sky.look(name, t + y / 86400.0)
            return s[0] - r[0]
        lo_edge = -0.05
        while inside(lo_edge) < 0:
            lo_edge *= 2
        hi_edge = 0.05
        while inside(hi_edge) < 0:
            hi_edge *= 2
        duration = root(inside, 0.0, hi_edge, 1e-5) - root(inside, lo_edge, 0.0, 1e-5)

    def distance(y):
        p = sky.shadow_point(name, t + y / 86400.0)
        return np.inf if p is None else float(np.linalg.norm(p - sky.obs))

    centre, azimuth = math.nan, math.nan
    if sky.shadow_point(name, t) is not None:
        y = golden_min(distance, -60.0, 60.0, 1e-4)
        p = sky.shadow_point(name, t + y / 86400.0)
        if p is not None:
            centre = float(np.linalg.norm(p - sky.obs))
            e, n, _ = sky.enu(p)
            azimuth = math.atan2(e, n) * R2D % 360.0
    return t, sep, radius, rng, transit, duration, centre, azimuth


CENTRE_LINE_MISS_KM = 0.1


def closest_miss_km(sky, name, jd, observer):
    """How near the satellite comes to the line from `observer` to the body's centre, within
    a minute of `jd`."""

    def miss(x):
        t = jd + x / 86400.0
        sep, _, rng = sky.look(name, t, observer)
        return float(rng[0] * math.sin(sep[0]))

    x = golden_min(miss, -60.0, 60.0, 1e-5)
    return miss(x)


def check_centre_lines(answer_path, elements_path, elevation_m):
    answer = json.load(open(answer_path))
    lines = [line.rstrip() for line in open(elements_path) if line.strip()]
    sets = {}
    for k in range(0, len(lines) - 2, 3):
        sets[lines[k].strip()] = (lines[k + 1], lines[k + 2])
    events = answer["transits"]
    checked = 0
    worst = 0.0
    failures = []
    for e in events:
        name = e.get("name", answer.get("name"))
        if name not in sets:
            continue  # numbered above 99999: TLE text cannot carry it
        l1, l2 = sets[name]
        when = datetime.datetime.fromisoformat(e["utc"].replace("Z", "+00:00"))
        jd = 2440587.5 + when.timestamp() / 86400.0
        sky = Sky(l1, l2, jd - 0.05, 0.1)
        # No line on the ground (the body's centre too low for the shadow to reach it) is no
        # point at all; any other line has its 21, fewer only where the shadow leaves the
        # ground within the 50 km.
        count = len(e["centre_line"])
        if (count != 0) if e["centre_line_km"] is None else not 1 <= count <= 21:
            failures.append(f"{name} {e['utc']}: {count} centre-line points")
        for lat, lon in e["centre_line"]:
            observer = np.array(erfa.gd2gc(1, lon * D2R, lat * D2R, elevation_m)) / 1000.0
            miss = closest_miss_km(sky, e["body"], jd, observer)
            worst = max(worst, miss)
            checked += 1
            if miss > CENTRE_LINE_MISS_KM:
                failures.append(f"{name} {e['utc']} {e['body']}: from {lat}, {lon} it passes "
                                f"{miss * 1000:.0f} m from the centre")
    print(f"centre lines: {checked} points of {len(events)} events, the satellite within "
          f"{worst * 1000:.1f} m of the body's centre from each")
    for f in failures[:20]:
        print("FAIL:", f, file=sys.stderr)
    return not failures and checked > 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--centre-lines":
        ok = check_centre_lines(sys.argv[2], sys.argv[3], float(sys.argv[4]))
        sys.exit(0 if ok else 1)
    l1, l2 = SETS["iss"]
    start = make_satrec(l1, l2)[1] + START_AFTER_EPOCH_DAYS
    sky = Sky(l1, l2, start, DAYS)
    print("# Transits and near misses of the ISS fixture over the default observer, made by")
    print("# tools/transit_oracle.py; do not edit.")
    print(f"# set START_JD DAYS MAX_KM, then: body UTC_JD SEPARATION_ARCMIN RADIUS_ARCMIN RANGE_KM"
          f" TRANSIT DURATION_S CENTRE_KM CENTRE_AZ_DEG")
    print(f"set {start!r} {DAYS!r} {MAX_KM!r}")
    found = [(name, describe(sky, name, t_k)) for name, t_k in events(sky, start, DAYS)]
    found.sort(key=lambda e: e[1][0])
    for name, (t, sep, radius, rng, transit, duration, centre, azimuth) in found:
        if not (transit or centre <= MAX_KM):
            continue
        print(f"{name} {t!r} {sep * R2D * 60!r} {radius * R2D * 60!r} {rng!r} {int(transit)} "
              f"{(duration if duration is not None else math.nan)!r} {centre!r} {azimuth!r}")


if __name__ == "__main__":
    main()
