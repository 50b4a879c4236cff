#!/usr/bin/python3
"""Expected passes for the pass-search tests, computed independently of the C++ code.

Runs the pass search (one-minute samples, bisection of the horizon crossings to under half a
second, 10-second peak scan, minimum peak altitude) in Python on top of Debian's python3-sgp4
(WGS-84, improved mode) and the horizon formulas of tools/sat_oracle.py, and writes the
element set, the start instant and the passes as a JSON fixture. The instants are written as
Julian dates and as text, the text made with exact rational arithmetic.

    /usr/bin/python3 tools/pass_oracle.py > app/tests/fixtures/passes_oracle.json

Never run by the tests: its output is committed.
"""
import json
import math
import sys
from fractions import Fraction
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from sat_oracle import OBSERVER, alt_az, make_satrec  # noqa: E402

NAME = "ISS (ZARYA)"
LINE1 = "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927"
LINE2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537"
DAYS = 3.0
MIN_ALT = 10.0

DAY_S = 86400.0
PEAK_STEP = 0.00011574074074074075


class Satellite:
    def __init__(self, line1, line2, observer=OBSERVER):
        self.satrec, self.epoch_jd = make_satrec(line1, line2)
        self.observer = observer

    def alt_az(self, jd):
        err, r, _ = self.satrec.sgp4_tsince((jd - self.epoch_jd) * 1440.0)
        if err != 0:
            return None
        return alt_az(*r, jd, self.observer)


def bisect(sat, lo, hi, rising):
    steps = 0
    while True:
        mid = (lo + hi) * 0.5
        seen = sat.alt_az(mid)
        if seen is None:
            return None
        steps += 1
        if (seen[0] > 0.0) == rising:
            hi = mid
        else:
            lo = mid
        if (hi - lo) * DAY_S < 0.5 or steps >= 30:
            return (lo + hi) * 0.5


def refine(sat, rise_lo, rise_hi, set_sample, min_alt):
    rise = bisect(sat, rise_lo, rise_hi, True)
    if rise is None:
        return None
    set_ = bisect(sat, set_sample - 120.0 / DAY_S, set_sample, False)
    if set_ is None:
        return None
    peak_alt, peak_az, peak_t = -90.0, 0.0, rise
    k = rise
    while set_ >= rise and k <= set_:
        seen = sat.alt_az(k)
        if seen is not None and seen[0] > peak_alt:
            peak_alt, peak_az, peak_t = seen[0], seen[1], k
        k += PEAK_STEP
    if min_alt > peak_alt:
        return None
    at_rise, at_set = sat.alt_az(rise), sat.alt_az(set_)
    if at_rise is None or at_set is None:
        return None
    return {
        "rise_jd": rise, "peak_jd": peak_t, "set_jd": set_,
        "rise_utc": utc_text(rise), "peak_utc": utc_text(peak_t), "set_utc": utc_text(set_),
        "rise_az_deg": at_rise[1], "peak_alt_deg": peak_alt, "peak_az_deg": peak_az,
        "set_az_deg": at_set[1], "duration_s": (set_ - rise) * DAY_S,
    }


def predict(sat, start_jd, days, min_alt):
    n = int(days * DAY_S / 60.0)
    passes, in_pass, rise_lo, rise_hi = [], False, None, None
    for i in range(n + 1):
        t = start_jd + (i * 60.0) / DAY_S
        seen = sat.alt_az(t)
        if seen is None:
            continue
        up = seen[0] > 0.0
        if up and not in_pass:
            rise_lo = t - 60.0 / DAY_S
            rise_hi = rise_lo + 120.0 / DAY_S
            in_pass = True
        elif not up and in_pass:
            in_pass = False
            p = refine(sat, rise_lo, rise_hi, t, min_alt)
            if p is not None:
                passes.append(p)
    return passes


def utc_text(jd):
    """Calendar text of the whole second at or below the exact value of jd."""
    seconds = math.floor(Fraction(jd) * 86400) - 43200  # from JD 0.5, a midnight
    day, sec = divmod(seconds, 86400)
    # Fliegel and Van Flandern's day number to Gregorian date.
    j = day + 1 + 68569  # the date starting at midnight JD day + 0.5 has its noon at JD day + 1
    n = 4 * j // 146097
    j = j - (146097 * n + 3) // 4
    i = 4000 * (j + 1) // 1461001
    j = j - 1461 * i // 4 + 31
    m = 80 * j // 2447
    d = j - 2447 * m // 80
    j = m // 11
    m = m + 2 - 12 * j
    y = 100 * (n - 49) + i + j
    return f"{y:04d}-{m:02d}-{d:02d}T{sec // 3600:02d}:{sec // 60 % 60:02d}:{sec % 60:02d}Z"


def main():
    sat = Satellite(LINE1, LINE2)
    # Half a day after the epoch: the satellite is then already above the horizon, so the
    # first pass also shows the rise found in the bracket before the start.
    start_jd = sat.epoch_jd + 0.5
    passes = predict(sat, start_jd, DAYS, MIN_ALT)
    json.dump({
        "generator": "tools/pass_oracle.py (python3-sgp4, WGS-84, improved mode)",
        "observer": {"latitude_deg": OBSERVER[0], "longitude_deg": OBSERVER[1], "elevation_m": OBSERVER[2]},
        "name": NAME, "line1": LINE1, "line2": LINE2,
        "start_jd": start_jd, "start_utc": utc_text(start_jd), "days": DAYS, "min_alt": MIN_ALT,
        "passes": passes,
    }, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
