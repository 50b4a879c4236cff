#!/usr/bin/env python3
"""A local stand-in for the orbital-element service, for tests and demos.

Answers GET /NORAD/elements/gp.php?GROUP=visual&FORMAT=tle with three-line TLE text whose
element sets carry the moment of the request as their epoch, so the satellites are where
the fixture put them right now: "ISS (ZARYA)" and five more low orbiters whose passes over
Atlanta follow one another in the first half hour, two GPS-like ones, two geostationary
ones near its longitude (up at every moment) and a Molniya one with its apogee over North
America.

FORMAT=json (an array of OMM objects) and FORMAT=csv (OMM keywords as a header line) give the
same element sets, the same values to the last written digit, plus the newer objects numbered
above 99999, which the TLE answer leaves out as the real service does: in GROUP=visual
"FIXTURE NEW 1" (100001, overhead in the first minutes) and "FIXTURE NEW 2" (123456789).
GROUP=stations holds ISS (ZARYA) (also in visual), "CSS (TIANHE)" and "FIXTURE STATION 3"
(100003); GROUP=last-30-days the two newer visual ones and "FIXTURE NEW 4" (100004). The groups
starlink, amateur, weather and gnss exist too (gnss: the two GPS-like ones; the others one
filler each). CATNR=<n> answers the one element set with that number. A number it does not
know gets "No GP data found" (200, text/plain), as does a TLE request for a number above
99999; an unknown group, format or key gets "Invalid query: ..." (200, text/plain).

Modes (the --mode flag, a "/mode/<name>" path prefix per request, or POST /control/mode):
  ok          the TLE text (200)
  status500   500 with a short text body
  status404   404 with a small HTML page
  empty       200 with an empty body
  badutf8     the answer with ill-formed UTF-8 in one name (TLE and JSON)
  oversize    200 with an endless-looking body (no length) of --oversize-bytes bytes
  stall       reads the request, then never answers
  stall-body  sends the head and the first line, then nothing more
  redirect    302 to the same query without the mode prefix
  portal      200 with a captive portal's login page (text/html), no element sets
  status503   503 with a short text body
  refused     403 with the service's explanation and Retry-After: --retry-after seconds
  status429   429 with the service's explanation and Retry-After: --retry-after seconds
  badrecord   as ok, but the OMM answers carry two broken records besides the good ones (one
              without MEAN_MOTION, one with BSTAR NaN); TLE answers as ok
  mostlybad   as ok, but in the OMM JSON answers every record after the first lacks MEAN_MOTION
POST /control/fail-groups with a comma-separated list of groups makes those groups (and
CATNR queries when the list holds "catnr") answer 500 until the list is set empty again.
GET /control/stats answers {"requests": n, "mode": "...", "queries": [...], "satcat_queries":
[...]}: n counts element queries, "queries" holds their query strings in order,
"satcat_queries" those of the catalogue below.

GET /satcat/records.php?GROUP=<group>&FORMAT=json answers the satellite catalogue records of a
group's satellites (NORAD_CAT_ID, OBJECT_NAME, RCS in m^2): a size for most, null for the
numbers in NO_RCS, as the real catalogue leaves some unknown. The modes other than ok,
badrecord and badutf8 answer it as they answer element queries; "satcat" in the fail-groups
list makes it answer 500.

Only the Python standard library; binds 127.0.0.1 only.
"""

import argparse
import datetime
import json
import math
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

GP_PATH = "/NORAD/elements/gp.php"
MODES = ("ok", "status500", "status404", "empty", "badutf8", "oversize", "stall",
         "stall-body", "redirect", "portal", "status503", "refused", "status429", "badrecord",
         "mostlybad")
FORMATS = ("tle", "json", "csv")
GROUPS = ("visual", "stations", "last-30-days", "starlink", "amateur", "weather", "gnss")
NO_DATA = b"No GP data found"
OMM_KEYS = ("OBJECT_NAME", "OBJECT_ID", "EPOCH", "MEAN_MOTION", "ECCENTRICITY", "INCLINATION",
            "RA_OF_ASC_NODE", "ARG_OF_PERICENTER", "MEAN_ANOMALY", "EPHEMERIS_TYPE",
            "CLASSIFICATION_TYPE", "NORAD_CAT_ID", "ELEMENT_SET_NO", "REV_AT_EPOCH", "BSTAR",
            "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT")

SATCAT_PATH = "/satcat/records.php"
# Radar cross-sections (m^2) the catalogue gives; the numbers in NO_RCS have none.
RCS_M2 = {25544: 399.05, 90001: 10.0, 90002: 1.0, 90003: 4.2, 90004: 0.1, 100001: 2.5,
          48274: 150.0, 90006: 12.0, 90007: 12.0}
NO_RCS = (90005, 123456789, 90010)

PORTAL_PAGE = (b"<!DOCTYPE html>\n<html><head><title>Welcome aboard</title></head>\n"
               b"<body><h1>Train Wi-Fi</h1><p>Please accept the terms to continue.</p>\n"
               b"<form method=\"post\" action=\"/login\"><button>Accept</button></form>\n"
               b"</body></html>\n")
REFUSAL_TEXT = (b"<html><body><p>Too many requests from your address.</p>\n"
                b"<p>The data is updated every 2 hours; please ask at most once per update.</p>"
                b"</body></html>\n")

ATLANTA_LAT_DEG = 33.749
ATLANTA_LON_DEG = -84.388

EARTH_MU_KM3_S2 = 398600.8
EARTH_RADIUS_KM = 6378.135


def gmst_deg(when):
    """Greenwich mean sidereal time (Meeus 12.4) of a UTC datetime."""
    unix = when.timestamp()
    jd = unix / 86400.0 + 2440587.5
    t = (jd - 2451545.0) / 36525.0
    theta = (280.46061837 + 360.98564736629 * (jd - 2451545.0)
             + 0.000387933 * t * t - t * t * t / 38710000.0)
    return theta % 360.0


def checksum(line68):
    total = 0
    for ch in line68:
        if ch.isdigit():
            total += int(ch)
        elif ch == "-":
            total += 1
    return str(total % 10)


def epoch_field(when):
    start = datetime.datetime(when.year, 1, 1, tzinfo=datetime.timezone.utc)
    day = (when - start).total_seconds() / 86400.0 + 1.0
    return f"{when.year % 100:02d}{day:012.8f}"


def exp_field(value):
    """The assumed-point form with exponent, 8 columns: ' 12345-4' means 0.12345e-4."""
    if value == 0.0:
        return " 00000-0"
    sign = "-" if value < 0 else " "
    v = abs(value)
    exponent = math.floor(math.log10(v)) + 1
    mantissa = round(v / 10 ** exponent * 100000)
    if mantissa >= 100000:
        mantissa //= 10
        exponent += 1
    exp_sign = "-" if exponent < 0 else "+"
    return f"{sign}{mantissa:05d}{exp_sign}{abs(exponent)}"


def ndot_field(value):
    text = f"{value:.8f}"  # "-0.00001234" or "0.00001234"
    text = text.replace("0.", ".", 1)
    return text.rjust(10)


def tle_lines(sat, when, number):
    cat = sat["catnum"]
    line1 = (f"1 {cat:05d}U {sat['intl']:<8} {epoch_field(when)} {ndot_field(sat['ndot'])} "
             f"{exp_field(0.0)} {exp_field(sat['bstar'])} 0 {number % 10000:4d}")
    ecc = f"{sat['ecc']:.7f}"[2:]
    line2 = (f"2 {cat:05d} {sat['inc']:8.4f} {sat['raan'] % 360.0:8.4f} {ecc} "
             f"{sat['argp'] % 360.0:8.4f} {sat['ma'] % 360.0:8.4f} {sat['n']:11.8f}{sat['revs']:5d}")
    assert len(line1) == 68 and len(line2) == 68, (line1, line2)
    return line1 + checksum(line1), line2 + checksum(line2)


def assumed_point(field):
    """The value of an assumed-point field with exponent (' 12345-4'), as a decimal text with
    exponent that reads to the same double ('0.12345e-4')."""
    mantissa = field[:-2].strip()
    sign = "-" if mantissa.startswith("-") else ""
    digits = mantissa.lstrip("+-")
    if int(digits) == 0:
        return 0.0
    return float(f"{sign}0.{digits}e{field[-2:]}")


def omm_record(sat, when, number):
    """The OMM form of tle_lines(sat, when, number): every value read from the same written
    digits, the epoch exactly the instant the TLE day field stands for."""
    cat = sat["catnum"]
    sat5 = dict(sat, catnum=cat % 100000)  # the lines are only a way to round the values
    l1, l2 = tle_lines(sat5, when, number)
    year = 2000 + int(l1[18:20])
    day_text = l1[20:32]
    whole, frac = day_text.split(".")
    micros = int(frac) * 86400 * 10**6 // 10**len(frac)  # 8 decimals: whole microseconds
    epoch = (datetime.datetime(year, 1, 1) + datetime.timedelta(days=int(whole) - 1,
                                                                   microseconds=micros))
    intl = sat["intl"]
    launch_year = int(intl[:2])
    launch_year += 2000 if launch_year < 57 else 1900
    return {
        "OBJECT_NAME": sat["name"],
        "OBJECT_ID": f"{launch_year}-{intl[2:].strip()}",
        "EPOCH": epoch.strftime("%Y-%m-%dT%H:%M:%S.%f"),
        "MEAN_MOTION": float(l2[52:63]),
        "ECCENTRICITY": float("0." + l2[26:33]),
        "INCLINATION": float(l2[8:16]),
        "RA_OF_ASC_NODE": float(l2[17:25]),
        "ARG_OF_PERICENTER": float(l2[34:42]),
        "MEAN_ANOMALY": float(l2[43:51]),
        "EPHEMERIS_TYPE": 0,
        "CLASSIFICATION_TYPE": "U",
        "NORAD_CAT_ID": cat,
        "ELEMENT_SET_NO": int(l1[64:68]),
        "REV_AT_EPOCH": int(l2[63:68]),
        "BSTAR": assumed_point(l1[53:61]),
        "MEAN_MOTION_DOT": float(l1[33:43]),
        "MEAN_MOTION_DDOT": assumed_point(l1[44:52]),
    }


def place(inc_deg, lat_deg, lon_deg, theta_deg):
    """RAAN and argument of latitude that put a circular orbit over (lat, lon) now, northbound."""
    i = math.radians(inc_deg)
    s = math.sin(math.radians(lat_deg)) / math.sin(i)
    u = math.asin(max(-1.0, min(1.0, s)))
    d_alpha = math.degrees(math.atan2(math.cos(i) * math.sin(u), math.cos(u)))
    return (lon_deg + theta_deg - d_alpha) % 360.0, math.degrees(u)


# The group of the filler orbiters (--extra-group): "visual" unless a load asks for another.
EXTRA_GROUP = "visual"


def satellites(when, extra):
    theta = gmst_deg(when)
    sats = []

    def circular(name, catnum, intl, inc, n, lat, lon, overhead_in_min, bstar=3.0e-4, ecc=0.0005,
                 argp=90.0):
        # Over (lat, lon) `overhead_in_min` minutes after the epoch: placed for that moment,
        # then moved back along the orbit by the mean motion (the Earth turns meanwhile).
        later = theta + 360.98564736629 * overhead_in_min / 1440.0
        raan, u = place(inc, lat, lon, later)
        ma = u - argp - n * 360.0 * overhead_in_min / 1440.0
        sats.append(dict(name=name, catnum=catnum, intl=intl, inc=inc, raan=raan, ecc=ecc,
                         argp=argp, ma=ma, n=n, ndot=1.2e-4 if n > 10 else 0.0, bstar=bstar,
                         revs=4321))

    # Low orbiters whose passes over the observer follow one another, so that some are up
    # in the first half hour after every download.
    circular("ISS (ZARYA)", 25544, "98067A", 51.64, 15.50, ATLANTA_LAT_DEG, ATLANTA_LON_DEG, 3)
    circular("FIXTURE LEO 1", 90001, "20001A", 53.05, 15.06, 36.0, -88.0, 0)
    circular("FIXTURE LEO 2", 90002, "20002A", 97.50, 15.20, 30.0, -80.0, 6)
    circular("FIXTURE LEO 3", 90003, "20003A", 82.50, 13.70, 38.0, -82.0, 12)
    circular("FIXTURE LEO 4", 90004, "20004A", 43.00, 15.30, 31.0, -90.0, 20)
    circular("FIXTURE SSO", 90005, "20005A", 98.70, 14.20, 40.0, -80.0, 30)
    # Medium orbits: up for hours.
    circular("FIXTURE GPS 1", 90006, "20006A", 55.00, 2.00563, ATLANTA_LAT_DEG, -90.0, 0,
             bstar=0.0, ecc=0.01)
    circular("FIXTURE GPS 2", 90007, "20006B", 55.00, 2.00563, ATLANTA_LAT_DEG, -80.0, 240,
             bstar=0.0, ecc=0.01)

    # Geostationary near the observer's longitude: up at every moment.
    for catnum, name, lon in ((90008, "FIXTURE GEO 1", ATLANTA_LON_DEG), (90009, "FIXTURE GEO 2", -100.0)):
        sats.append(dict(name=name, catnum=catnum, intl="20007A", inc=0.05, raan=0.0,
                         ecc=0.0002, argp=0.0, ma=lon + theta, n=1.00273791,
                         ndot=0.0, bstar=0.0, revs=1234))

    # Molniya: apogee (argument of latitude 90, where the node is 90 degrees behind in right
    # ascension) over North America now.
    sats.append(dict(name="FIXTURE MOLNIYA", catnum=90010, intl="20008A", inc=63.4,
                     raan=-90.0 + theta - 90.0, ecc=0.72, argp=270.0, ma=180.0, n=2.00607,
                     ndot=0.0, bstar=0.0, revs=2345))

    # Numbered above 99999: only in the OMM answers.
    circular("FIXTURE NEW 1", 100001, "26201A", 53.16, 15.06, ATLANTA_LAT_DEG, -86.0, 2)
    circular("FIXTURE NEW 2", 123456789, "26202A", 70.00, 14.80, 35.0, -95.0, 25)

    # Demo filler: more low orbiters spread evenly in node and anomaly.
    for k in range(extra):
        sats.append(dict(name=f"FIXTURE FILL {k + 1}", catnum=91000 + k, intl="21001A",
                         inc=53.0, raan=(k * 137.508) % 360.0, ecc=0.0003, argp=0.0,
                         ma=(k * 222.5) % 360.0, n=15.05, ndot=0.0, bstar=1.0e-4, revs=100))
    for sat in sats:
        sat["groups"] = [EXTRA_GROUP] if sat["name"].startswith("FIXTURE FILL") else ["visual"]
    iss = sats[0]
    iss["groups"].append("stations")
    for sat in sats:
        if sat["catnum"] in (100001, 123456789):
            sat["groups"].append("last-30-days")
        if sat["name"].startswith("FIXTURE GPS"):
            sat["groups"].append("gnss")

    others = []
    circular("CSS (TIANHE)", 48274, "21035A", 41.47, 15.60, 25.0, -70.0, 40)
    circular("FIXTURE STATION 3", 100003, "26203A", 51.60, 15.55, 20.0, -60.0, 50)
    circular("FIXTURE NEW 4", 100004, "26204A", 53.00, 15.10, 10.0, -120.0, 70)
    circular("FIXTURE STARLINK", 100005, "26205A", 53.05, 15.30, 0.0, 0.0, 0)
    circular("FIXTURE AMATEUR", 43017, "17073E", 97.60, 14.80, -20.0, 30.0, 0)
    circular("FIXTURE WEATHER", 43013, "17073A", 98.70, 14.19, -40.0, 60.0, 0)
    others = sats[len(sats) - 6:]
    for sat, groups in zip(others, (["stations"], ["stations"], ["last-30-days"], ["starlink"],
                                    ["amateur"], ["weather"])):
        sat["groups"] = groups
    return sats


def selected(when, extra, group=None, catnr=None):
    """(element set number, satellite) of a group, or of the one catalogue number."""
    out = []
    for number, sat in enumerate(satellites(when, extra), start=1):
        if catnr is not None and sat["catnum"] != catnr:
            continue
        if group is not None and group not in sat["groups"]:
            continue
        out.append((number, sat))
    return out


def omm_json(when, extra, group=None, catnr=None, bad_records=False, mostly_bad=False):
    records = [omm_record(sat, when, number) for number, sat in selected(when, extra, group, catnr)]
    if mostly_bad:
        for r in records[1:]:
            del r["MEAN_MOTION"]
    if bad_records:
        broken = dict(records[0], OBJECT_NAME="FIXTURE BROKEN 1", NORAD_CAT_ID=99991)
        del broken["MEAN_MOTION"]
        records.insert(1, broken)
        records.insert(2, dict(records[0], OBJECT_NAME="FIXTURE BROKEN 2", NORAD_CAT_ID=99992,
                               BSTAR=float("nan")))
    # Python writes NaN as the bare word, as other JSON writers do too.
    return json.dumps(records, indent=1).encode()


def omm_csv(when, extra, group=None, catnr=None, bad_records=False):
    rows = [",".join(OMM_KEYS)]
    records = [omm_record(sat, when, number) for number, sat in selected(when, extra, group, catnr)]
    if bad_records:
        records.insert(1, dict(records[0], OBJECT_NAME="FIXTURE BROKEN 1", NORAD_CAT_ID=99991,
                               MEAN_MOTION=""))
        records.insert(2, dict(records[0], OBJECT_NAME="FIXTURE BROKEN 2", NORAD_CAT_ID=99992,
                               BSTAR="nan"))
    for r in records:
        cells = []
        for key in OMM_KEYS:
            text = str(r[key])
            if any(c in text for c in ',"\n'):
                text = '"' + text.replace('"', '""') + '"'
            cells.append(text)
        rows.append(",".join(cells))
    return ("\r\n".join(rows) + "\r\n").encode()


def tle_text(when, extra, bad_name=False, group=None, catnr=None):
    out = []
    for number, sat in selected(when, extra, group, catnr):
        if sat["catnum"] > 99999:
            continue  # no TLE for the newer numbers
        name = sat["name"]
        l1, l2 = tle_lines(sat, when, number)
        out.append(name.encode("ascii"))
        out.append(l1.encode("ascii"))
        out.append(l2.encode("ascii"))
    if not out:
        return NO_DATA
    if bad_name:
        # "C3 28" is a lead byte followed by a non-continuation: one U+FFFD, then "(".
        out[3 * 1] = b"FIXTURE LEO 1 \xc3\x28BAD\xff)"
    return b"\r\n".join(out) + b"\r\n"


class State:
    def __init__(self, mode, extra, oversize_bytes, retry_after=""):
        self.retry_after = retry_after
        self.mode = mode
        self.extra = extra
        self.oversize_bytes = oversize_bytes
        self.requests = 0
        self.queries = []
        self.satcat_queries = []
        self.fixed_now = None
        self.failing_groups = []
        self.lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    server_version = "fixture-element-service/1"
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("fixture: " + (fmt % args) + "\n")

    def _plain(self, status, body, content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        state = self.server.state
        path = urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("ascii", "replace").strip()
        if path == "/control/fail-groups":
            with state.lock:
                state.failing_groups = [g for g in body.split(",") if g]
            return self._plain(200, (body + "\n").encode())
        if path != "/control/mode":
            return self._plain(404, b"not found\n")
        mode = body
        if mode not in MODES:
            return self._plain(400, f"unknown mode {mode!r}\n".encode())
        with state.lock:
            state.mode = mode
        return self._plain(200, (mode + "\n").encode())

    def do_GET(self):
        state = self.server.state
        parts = urlsplit(self.path)
        path = parts.path
        if path == "/control/stats":
            with state.lock:
                body = json.dumps({"requests": state.requests, "mode": state.mode,
                                   "queries": state.queries,
                                   "satcat_queries": state.satcat_queries}).encode()
            return self._plain(200, body, "application/json")

        mode = None
        if path.startswith("/mode/"):
            rest = path[len("/mode/"):]
            mode, _, tail = rest.partition("/")
            path = "/" + tail
            if mode not in MODES:
                return self._plain(400, f"unknown mode {mode!r}\n".encode())
        if path == SATCAT_PATH:
            return self.satcat(mode, parts.query)
        if path != GP_PATH:
            return self._plain(404, b"not found\n")
        query = parse_qs(parts.query, keep_blank_values=True)
        with state.lock:
            state.requests += 1
            state.queries.append(parts.query)
            if mode is None:
                mode = state.mode
            failing = set(state.failing_groups)
        fmt = query.get("FORMAT", ["tle"])
        group = query.get("GROUP")
        catnr = query.get("CATNR")
        if (set(query) - {"GROUP", "CATNR", "FORMAT"} or len(fmt) != 1 or fmt[0] not in FORMATS
                or (group is None) == (catnr is None)
                or (group is not None and (len(group) != 1 or group[0] not in GROUPS))
                or (catnr is not None and (len(catnr) != 1 or not catnr[0].isdigit()
                                           or len(catnr[0]) > 9))):
            return self._plain(200, f"Invalid query: \"{parts.query}\"".encode())
        selection = {"group": group[0]} if group else {"catnr": int(catnr[0])}
        if (group and group[0] in failing) or (catnr and "catnr" in failing):
            return self._plain(500, b"Internal Server Error\n")
        self.dispatch(mode, parts.query, fmt[0], selection)

    def satcat(self, mode, query_text):
        state = self.server.state
        query = parse_qs(query_text, keep_blank_values=True)
        with state.lock:
            state.satcat_queries.append(query_text)
            if mode is None:
                mode = state.mode
            failing = "satcat" in state.failing_groups
        group = query.get("GROUP")
        if (set(query) - {"GROUP", "FORMAT"} or query.get("FORMAT") != ["json"] or group is None
                or len(group) != 1 or group[0] not in GROUPS):
            return self._plain(200, f"Invalid query: \"{query_text}\"".encode())
        if failing:
            return self._plain(500, b"Internal Server Error\n")
        if mode not in ("ok", "badrecord", "badutf8"):
            return self.dispatch(mode, query_text)
        now = state.fixed_now or datetime.datetime.now(datetime.timezone.utc)
        records = []
        for _, sat in selected(now, state.extra, group=group[0]):
            cat = sat["catnum"]
            rcs = None if cat in NO_RCS else RCS_M2.get(cat, 5.0)
            records.append({"OBJECT_NAME": sat["name"], "NORAD_CAT_ID": cat, "RCS": rcs})
        return self._plain(200, json.dumps(records, indent=1).encode(), "application/json")

    def dispatch(self, mode, query, fmt="tle", selection=None):
        state = self.server.state
        selection = selection or {"group": "visual"}
        now = state.fixed_now or datetime.datetime.now(datetime.timezone.utc)
        if mode in ("ok", "badrecord", "badutf8", "mostlybad"):
            if not selected(now, state.extra, **selection):
                return self._plain(200, NO_DATA)
            bad = mode == "badrecord"
            if fmt == "json":
                body = omm_json(now, state.extra, bad_records=bad, mostly_bad=mode == "mostlybad",
                                **selection)
                if mode == "badutf8":
                    body = body.replace(b'"FIXTURE LEO 1"', b'"FIXTURE LEO 1 \xc3\x28BAD\xff)"')
                return self._plain(200, body, "application/json")
            if fmt == "csv":
                return self._plain(200, omm_csv(now, state.extra, bad_records=bad, **selection),
                                   "text/csv; charset=utf-8")
            return self._plain(200, tle_text(now, state.extra, bad_name=mode == "badutf8",
                                             **selection))
        if mode == "empty":
            return self._plain(200, b"")
        if mode == "status500":
            return self._plain(500, b"Internal Server Error\n")
        if mode == "status404":
            return self._plain(404, b"<html><body>GP data not found</body></html>\n",
                               "text/html; charset=utf-8")
        if mode == "portal":
            return self._plain(200, PORTAL_PAGE, "text/html; charset=utf-8")
        if mode == "status503":
            return self._plain(503, b"Service Unavailable\n")
        if mode in ("refused", "status429"):
            self.send_response(403 if mode == "refused" else 429)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(REFUSAL_TEXT)))
            if state.retry_after:
                self.send_header("Retry-After", state.retry_after)
            self.end_headers()
            self.wfile.write(REFUSAL_TEXT)
            return None
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", f"{GP_PATH}?{query}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if mode == "oversize":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.end_headers()
            chunk = tle_text(now, 0) * 64
            sent = 0
            try:
                while sent < state.oversize_bytes:
                    piece = chunk[: state.oversize_bytes - sent]
                    self.wfile.write(piece)
                    sent += len(piece)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up at its limit, as it should
            return None
        if mode == "stall-body":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.end_headers()
            self.wfile.write(b"ISS (ZARYA)\r\n")
            self.wfile.flush()
        # stall, stall-body: hold the connection until the client leaves or the process ends.
        self.connection.settimeout(1.0)
        while True:
            try:
                if self.connection.recv(1) == b"":
                    return None
            except TimeoutError:
                continue
            except OSError:
                return None


def main():
    parser = argparse.ArgumentParser(description="Local fixture element service (127.0.0.1).")
    parser.add_argument("--port", type=int, default=0, help="port to bind; 0 picks a free one")
    parser.add_argument("--port-file", help="write the bound port to this file (atomically)")
    parser.add_argument("--mode", choices=MODES, default="ok", help="default answer mode")
    parser.add_argument("--extra", type=int, default=0,
                        help="add this many filler low orbiters (demos, load)")
    parser.add_argument("--extra-group", default="visual",
                        help="the group of the filler orbiters (default visual; e.g. starlink "
                             "for a big list beside the usual bright one)")
    parser.add_argument("--oversize-bytes", type=int, default=40 * 1024 * 1024,
                        help="body length in oversize mode (default 40 MiB)")
    parser.add_argument("--retry-after", default="",
                        help="Retry-After of refusals: seconds or an HTTP date (default none)")
    parser.add_argument("--now", default="",
                        help="answer every query as at this UTC moment (ISO, e.g. "
                             "2026-12-16T22:00:00) instead of the time of the request")
    parser.add_argument("--verbose", action="store_true", help="log each request on stderr")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="stop when the process that started this one ends (tests)")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    global EXTRA_GROUP
    EXTRA_GROUP = args.extra_group
    server.state = State(args.mode, args.extra, args.oversize_bytes, args.retry_after)
    server.verbose = args.verbose
    if args.now:
        server.state.fixed_now = datetime.datetime.fromisoformat(args.now).replace(
            tzinfo=datetime.timezone.utc)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    sys.stderr.write(f"fixture element service on http://127.0.0.1:{port} mode={args.mode}\n")
    sys.stderr.flush()
    if args.exit_with_parent:
        parent = os.getppid()

        def watch():
            while os.getppid() == parent:
                time.sleep(0.5)
            os._exit(0)

        threading.Thread(target=watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
