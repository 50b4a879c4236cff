#!/usr/bin/python3
"""Expected TEME positions for the OMM reader test (core/tests/omm_test.cpp).

Reads a few OMM records with Debian's python3-sgp4 (`sgp4.omm.initialize`, which propagates
with WGS-72 in improved mode) and writes core/tests/fixtures/omm_oracle.txt: the records as one
JSON array, each record's epoch in microseconds since 1970 (from Python's own date reading),
and its TEME position in km at times from three days before the epoch to three days after.
Run it again when the records change; the tests only read the file.
"""
import json
import os
from datetime import datetime, timezone

from sgp4 import omm
from sgp4.api import Satrec

RECORDS = [
    {"OBJECT_NAME": "ISS (ZARYA)", "OBJECT_ID": "1998-067A", "EPOCH": "2008-09-20T12:25:40.104192",
     "MEAN_MOTION": 15.72125391, "ECCENTRICITY": 0.0006703, "INCLINATION": 51.6416,
     "RA_OF_ASC_NODE": 247.4627, "ARG_OF_PERICENTER": 130.536, "MEAN_ANOMALY": 325.0288,
     "EPHEMERIS_TYPE": 0, "CLASSIFICATION_TYPE": "U", "NORAD_CAT_ID": 25544,
     "ELEMENT_SET_NO": 292, "REV_AT_EPOCH": 56353, "BSTAR": -1.1606e-05,
     "MEAN_MOTION_DOT": -2.182e-05, "MEAN_MOTION_DDOT": 0},
    # A newly catalogued object: nine-digit number, exponents written out, a rounder epoch.
    {"OBJECT_NAME": "STARLINK-99001", "OBJECT_ID": "2026-250B", "EPOCH": "2026-12-15T21:03:07.5",
     "MEAN_MOTION": 15.06391842, "ECCENTRICITY": 1.437E-4, "INCLINATION": 53.1602,
     "RA_OF_ASC_NODE": 12.0451, "ARG_OF_PERICENTER": 88.7001, "MEAN_ANOMALY": 271.4167,
     "EPHEMERIS_TYPE": 0, "CLASSIFICATION_TYPE": "U", "NORAD_CAT_ID": 123456789,
     "ELEMENT_SET_NO": 999, "REV_AT_EPOCH": 171, "BSTAR": 0.00031874,
     "MEAN_MOTION_DOT": 1.6717E-4, "MEAN_MOTION_DDOT": 0},
    # Deep space: a 12-hour Molniya and a geosynchronous orbit (both resonant).
    {"OBJECT_NAME": "MOLNIYA 1-29", "OBJECT_ID": "1975-081A", "EPOCH": "2006-06-25T07:58:18.143616",
     "MEAN_MOTION": 2.00491383, "ECCENTRICITY": 0.6877146, "INCLINATION": 64.1586,
     "RA_OF_ASC_NODE": 279.0717, "ARG_OF_PERICENTER": 264.7651, "MEAN_ANOMALY": 20.2257,
     "EPHEMERIS_TYPE": 0, "CLASSIFICATION_TYPE": "U", "NORAD_CAT_ID": 8195,
     "ELEMENT_SET_NO": 81, "REV_AT_EPOCH": 22565, "BSTAR": 0.00011873,
     "MEAN_MOTION_DOT": 9.9e-07, "MEAN_MOTION_DDOT": 0},
    {"OBJECT_NAME": "GEO", "OBJECT_ID": "1996-044A", "EPOCH": "2006-06-26T00:58:29.343360",
     "MEAN_MOTION": 1.00778054, "ECCENTRICITY": 0.002664, "INCLINATION": 3.8536,
     "RA_OF_ASC_NODE": 80.0121, "ARG_OF_PERICENTER": 311.0977, "MEAN_ANOMALY": 48.3,
     "EPHEMERIS_TYPE": 0, "CLASSIFICATION_TYPE": "U", "NORAD_CAT_ID": 24208,
     "ELEMENT_SET_NO": 160, "REV_AT_EPOCH": 3611, "BSTAR": 0.0001,
     "MEAN_MOTION_DOT": -9.4e-07, "MEAN_MOTION_DDOT": 0},
]
MINUTES = [-4320.0, -2880.0, -1440.0, -720.0, -90.25, 0.0, 45.5, 720.0, 1440.0, 2880.0, 4320.0]


def main():
    out = ["# Made by tools/omm_oracle.py from python3-sgp4's sgp4.omm; do not edit.",
           "omm " + json.dumps(RECORDS, separators=(",", ":"))]
    for r in RECORDS:
        sat = Satrec()
        # initialize() reads the fields as the CSV reader hands them: all text.
        omm.initialize(sat, {k: str(v) for k, v in r.items()})
        when = datetime.strptime(r["EPOCH"], "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=timezone.utc)
        delta = when - datetime(1970, 1, 1, tzinfo=timezone.utc)
        micros = (delta.days * 86400 + delta.seconds) * 1_000_000 + delta.microseconds
        out.append(f"epoch {r['NORAD_CAT_ID']} {micros}")
        for m in MINUTES:
            e, p, _ = sat.sgp4_tsince(m)
            assert e == 0, (r["OBJECT_NAME"], m, e)
            out.append(f"at {r['NORAD_CAT_ID']} {m!r} {p[0]!r} {p[1]!r} {p[2]!r}")
    path = os.path.join(os.path.dirname(__file__), "..", "core", "tests", "fixtures", "omm_oracle.txt")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
