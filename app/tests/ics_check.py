#!/usr/bin/python3
"""Reads calendar files as a calendar program would, with Python's icalendar (Debian's
python3-icalendar), and checks what every calendar of ours must hold:

  - lines ended by CRLF, none longer than 75 octets, UTF-8 throughout;
  - VERSION 2.0 and a PRODID; at least one VEVENT;
  - each VEVENT: a UID (unique in the file), DTSTAMP, DTSTART and DTEND in UTC with the end
    after the start, a SUMMARY, LOCATION and DESCRIPTION, and one VALARM (ACTION DISPLAY with
    a DESCRIPTION, TRIGGER at or before the start).

usage: ics_check.py FILE...   prints, per file, one line of JSON:
  {"name": X-WR-CALNAME, "events": [{"uid", "summary", "location", "description",
   "start", "end" (RFC 3339, Z), "alarm_min"}]}
and exits 1 with the reason at the first file that breaks a rule.
"""
import datetime
import json
import sys

from icalendar import Calendar


def fail(path, why):
    print(f"{path}: {why}", file=sys.stderr)
    sys.exit(1)


def utc_text(path, event, key):
    value = event.decoded(key)
    if not isinstance(value, datetime.datetime) or value.utcoffset() != datetime.timedelta(0):
        fail(path, f"{key} {value!r} is not a UTC date-time")
    if event[key].to_ical().decode()[-1:] != "Z":
        fail(path, f"{key} is not written in UTC form")
    return value


def check(path):
    raw = open(path, "rb").read()
    if not raw.endswith(b"\r\n"):
        fail(path, "the last line has no CRLF")
    for n, line in enumerate(raw[:-2].split(b"\r\n"), start=1):
        if b"\n" in line or b"\r" in line:
            fail(path, f"line {n} has a bare line break")
        if len(line) > 75:
            fail(path, f"line {n} has {len(line)} octets")
        line.decode("utf-8")
    cal = Calendar.from_ical(raw)
    if cal.name != "VCALENDAR" or str(cal.get("VERSION")) != "2.0" or not cal.get("PRODID"):
        fail(path, "not a VCALENDAR of version 2.0 with a PRODID")
    events = []
    uids = set()
    for ev in cal.walk("VEVENT"):
        for key in ("UID", "DTSTAMP", "DTSTART", "DTEND", "SUMMARY", "LOCATION", "DESCRIPTION"):
            if key not in ev:
                fail(path, f"an event without {key}")
        uid = str(ev["UID"])
        if uid in uids:
            fail(path, f"UID {uid} twice")
        uids.add(uid)
        utc_text(path, ev, "DTSTAMP")
        start = utc_text(path, ev, "DTSTART")
        end = utc_text(path, ev, "DTEND")
        if not end > start:
            fail(path, f"{uid}: DTEND {end} is not after DTSTART {start}")
        alarms = [c for c in ev.subcomponents if c.name == "VALARM"]
        if len(alarms) != 1:
            fail(path, f"{uid}: {len(alarms)} alarms")
        alarm = alarms[0]
        trigger = alarm.decoded("TRIGGER")
        if str(alarm.get("ACTION")) != "DISPLAY" or not alarm.get("DESCRIPTION"):
            fail(path, f"{uid}: the alarm is not a DISPLAY with a DESCRIPTION")
        if not isinstance(trigger, datetime.timedelta) or trigger > datetime.timedelta(0):
            fail(path, f"{uid}: the alarm's TRIGGER {trigger!r} is not before the start")
        events.append({
            "uid": uid,
            "summary": str(ev["SUMMARY"]),
            "location": str(ev["LOCATION"]),
            "description": str(ev["DESCRIPTION"]),
            "start": start.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "end": end.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "alarm_min": int(-trigger.total_seconds() // 60),
        })
    if not events:
        fail(path, "no VEVENT")
    print(json.dumps({"name": str(cal.get("X-WR-CALNAME", "")), "events": events},
                     ensure_ascii=False))


for file in sys.argv[1:]:
    check(file)
