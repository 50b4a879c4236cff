#!/usr/bin/env python3
"""Prints the expected rows of the zone table in app/tests/time_zone_test.cpp.

Python's zoneinfo on the same machine reads the same system database (Debian's tzdata) as
the backend, through code of its own: every offset and abbreviation in force over each
span, found by stepping 5 minutes at a time and bisecting each change to the second.

    /usr/bin/python3 tools/zone_oracle.py

With --far, prints instead the fixture app/tests/fixtures/zone_changes_2038_2100.txt: every
change from 2038 to 2100 of zones whose database files list changes only up to 2037, so
that the later ones come from each file's closing rule (northern and southern summers,
half-hour offsets and summers, changes at negative times and past midnight). One line per
change, "zone instant offset_s abbreviation", the first of each zone the state at the start.

    /usr/bin/python3 tools/zone_oracle.py --far > app/tests/fixtures/zone_changes_2038_2100.txt
"""
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

CASES = [
    ("Europe/London", "2026-10-20T00:00:00", "2026-11-10T00:00:00"),
    ("America/Denver", "2026-10-25T00:00:00", "2026-11-20T00:00:00"),
    ("Asia/Almaty", "2026-06-01T00:00:00", "2026-06-30T00:00:00"),
    ("Australia/Lord_Howe", "2026-09-20T00:00:00", "2026-10-20T00:00:00"),
    ("Pacific/Chatham", "2026-09-10T00:00:00", "2026-10-10T00:00:00"),
    ("Asia/Kolkata", "2026-12-01T00:00:00", "2027-01-10T00:00:00"),
    ("UTC", "2026-12-16T00:00:00", "2026-12-17T00:00:00"),
]


def state(zone, t):
    local = t.astimezone(zone)
    return int(local.utcoffset().total_seconds()), local.tzname()


def offsets(name, start, end, step=timedelta(minutes=5)):
    """The zone's offset and abbreviation at start and at each change (to the second) until
    end, sampled every step: no zone may change twice within one step."""
    zone = ZoneInfo(name)
    t = datetime.fromisoformat(start).replace(tzinfo=timezone.utc)
    stop = datetime.fromisoformat(end).replace(tzinfo=timezone.utc)
    rows = [(t, *state(zone, t))]
    while t < stop:
        nxt = min(t + step, stop)
        if state(zone, nxt) != rows[-1][1:]:
            lo, hi = t, nxt
            while hi - lo > timedelta(seconds=1):
                mid = lo + (hi - lo) / 2
                if state(zone, mid) == rows[-1][1:]:
                    lo = mid
                else:
                    hi = mid
            rows.append((hi, *state(zone, hi)))
        t = nxt
    return rows


FAR_ZONES = [
    "Europe/London",
    "America/New_York",
    "Australia/Sydney",
    "Australia/Lord_Howe",
    "Pacific/Chatham",
    "America/St_Johns",
    "America/Santiago",
    "America/Nuuk",
    "Asia/Jerusalem",
    "Pacific/Auckland",
    "Asia/Kolkata",
]
FAR_START, FAR_END = "2038-01-01T00:00:00", "2100-01-01T00:00:00"


def far_changes(name):
    """As offsets(), stepping a day: none of these zones changes twice within one."""
    return offsets(name, FAR_START, FAR_END, step=timedelta(days=1))


if len(sys.argv) > 1 and sys.argv[1] == "--far":
    for name in FAR_ZONES:
        for t, offset, abbreviation in far_changes(name):
            print(f'{name} {t.strftime("%Y-%m-%dT%H:%M:%SZ")} {offset} {abbreviation}')
    sys.exit(0)

for name, start, end in CASES:
    print(f'      {{"{name}", "{start}Z", "{end}Z", {{')
    for t, offset, abbreviation in offsets(name, start, end):
        print(f'        {{"{t.strftime("%Y-%m-%dT%H:%M:%SZ")}", {offset}, "{abbreviation}"}},')
    print("      }},")
