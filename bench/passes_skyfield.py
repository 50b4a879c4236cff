#!/usr/bin/python3
"""Debian's python3-skyfield finding the rises, culminations and sets of the same element sets
over the same windows as bench/passes_bench.cpp, timed for comparison (bench/run_passes.sh).

Prints one JSON object: {"case": median milliseconds, ...}, plus the skyfield version.
"""
import json
import statistics
import sys
import time
from pathlib import Path

from skyfield import __version__ as skyfield_version
from skyfield.api import EarthSatellite, load, wgs84

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
from sat_oracle import make_satrec  # noqa: E402

SETS = {
    "iss": ("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
            "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537"),
    "molniya": ("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
                "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"),
}
CASES = [("iss", 30.0), ("iss", 14.0), ("molniya", 30.0)]
REPETITIONS = int(sys.argv[1]) if len(sys.argv) > 1 else 5


def main():
    ts = load.timescale(builtin=True)
    observer = wgs84.latlon(33.749, -84.388, elevation_m=320.0)
    result = {"skyfield": ".".join(map(str, skyfield_version))}
    for name, days in CASES:
        line1, line2 = SETS[name]
        sat = EarthSatellite(line1, line2, name, ts)
        # The benchmark's start: half a day after the whole-second epoch.
        _, epoch_jd = make_satrec(line1, line2)
        start_s = (epoch_jd + 0.5 - 2451544.5) * 86400.0
        t0 = ts.utc(2000, 1, 1, 0, 0, start_s)
        t1 = ts.utc(2000, 1, 1, 0, 0, start_s + days * 86400.0)
        times = []
        for _ in range(REPETITIONS):
            begin = time.perf_counter()
            found, events = sat.find_events(observer, t0, t1, altitude_degrees=0.0)
            times.append((time.perf_counter() - begin) * 1000.0)
        result[f"{name}_{days:g}d"] = statistics.median(times)
        result[f"{name}_{days:g}d_events"] = len(events)
    json.dump(result, sys.stdout)
    print()


if __name__ == "__main__":
    main()
