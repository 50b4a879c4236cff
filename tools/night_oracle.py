#!/usr/bin/python3
"""Expected night almanacs for core/tests/night_test.cpp.

Computed apart from the C++ code with PyEphem (Debian's python3-ephem: libastro, the
VSOP87 planets and Sun, its own lunar theory, its own rising and setting search), with the
same conventions the program states:
- no atmosphere in the positions (pressure 0), the refraction folded into the horizon;
- the Sun's centre at -0.833 degrees for sunset and sunrise, at -6, -12 and -18 degrees
  for the twilights;
- the Moon's upper limb, topocentric, on a horizon 34' below the true one;
- a planet's centre at -34'.
The night runs from the solar noon (the Sun's transit) before the asked instant to the next
one, the dusk events before the Sun's lower transit and the dawn events after it; when the
Sun is up after that lower transit, the night is the next one.

    /usr/bin/python3 tools/night_oracle.py

prints the rows of the case table in core/tests/night_test.cpp (paste them there). Never run
by the tests.
"""
import datetime
import math

import ephem

CASES = [
    # name, latitude, longitude, elevation m, asked instant (UTC)
    ("Atlanta, a December evening", 33.749, -84.388, 320.0, "2026-12-17T01:00:00"),
    ("Atlanta, a June morning", 33.749, -84.388, 320.0, "2026-06-21T14:00:00"),
    ("Paris at midsummer: no astronomical night", 48.8566, 2.3522, 35.0, "2026-06-21T12:00:00"),
    ("Helsinki at midsummer: no nautical night", 60.1699, 24.9384, 20.0, "2026-06-20T09:00:00"),
    ("Quito at the equinox", -0.1807, -78.4678, 2850.0, "2026-09-22T20:00:00"),
    ("Tromso in June: midnight sun", 69.6492, 18.9553, 10.0, "2026-06-21T12:00:00"),
    ("Tromso in December: polar night", 69.6492, 18.9553, 10.0, "2026-12-17T12:00:00"),
    ("Sydney, a December afternoon", -33.8688, 151.2093, 50.0, "2026-12-17T06:00:00"),
    ("Cape Town, a July night after midnight", -33.9249, 18.4241, 20.0, "2026-07-02T01:30:00"),
    ("Reykjavik, a March dawn", 64.1466, -21.9426, 30.0, "2027-03-10T07:00:00"),
]

SUN_EVENTS = [
    ("sunset", -0.833, "dusk"),
    ("civil_dusk", -6.0, "dusk"),
    ("nautical_dusk", -12.0, "dusk"),
    ("astronomical_dusk", -18.0, "dusk"),
    ("astronomical_dawn", -18.0, "dawn"),
    ("nautical_dawn", -12.0, "dawn"),
    ("civil_dawn", -6.0, "dawn"),
    ("sunrise", -0.833, "dawn"),
]
PLANETS = [("Mercury", ephem.Mercury), ("Venus", ephem.Venus), ("Mars", ephem.Mars),
           ("Jupiter", ephem.Jupiter), ("Saturn", ephem.Saturn)]
REFRACTION = "-0:34"


def observer(lat, lon, elev, when):
    o = ephem.Observer()
    o.lat = str(lat)
    o.lon = str(lon)
    o.elevation = elev
    o.pressure = 0.0
    o.date = when
    return o


def text(d):
    if d is None:
        return "nullptr"
    t = ephem.Date(d).datetime()
    t = (t + datetime.timedelta(microseconds=500000)).replace(microsecond=0)
    return '"' + t.strftime("%Y-%m-%dT%H:%M:%SZ") + '"'


def event(o, body, kind, start, horizon, use_center, until, backwards=False):
    """The rising or setting after (before) `start`, if it comes before (after) `until`."""
    o.horizon = horizon
    o.date = start
    try:
        if kind == "rise":
            f = o.previous_rising if backwards else o.next_rising
        else:
            f = o.previous_setting if backwards else o.next_setting
        d = f(body, start=start, use_center=use_center)
    except (ephem.AlwaysUpError, ephem.NeverUpError):
        return None
    if backwards:
        return d if d >= until else None
    return d if d <= until else None


def altitude_deg(o, body, when):
    o.date = when
    body.compute(o)
    return math.degrees(body.alt)


def night(lat, lon, elev, asked):
    at = ephem.Date(datetime.datetime.fromisoformat(asked))
    o = observer(lat, lon, elev, at)
    sun = ephem.Sun()
    o.horizon = "0"
    noon = o.previous_transit(sun, start=at)
    lowest = o.next_antitransit(sun, start=noon)
    if at > lowest and altitude_deg(o, sun, at) >= -0.833:
        noon = o.next_transit(sun, start=at)
        lowest = o.next_antitransit(sun, start=noon)
    next_noon = o.next_transit(sun, start=lowest)

    rows = []
    found = {}
    for name, h, half in SUN_EVENTS:
        horizon = str(h)
        if half == "dusk":
            low_alt = altitude_deg(o, sun, lowest)
            d = event(o, sun, "set", noon, horizon, True, lowest) if low_alt < h else None
        else:
            d = event(o, sun, "rise", lowest, horizon, True, next_noon) if altitude_deg(
                o, sun, lowest) < h else None
        found[name] = d
        rows.append((name, d))

    moon = ephem.Moon()
    moon_end = ephem.Date(at + 2.0)
    rows.append(("moonrise", event(o, moon, "rise", at, REFRACTION, False, moon_end)))
    rows.append(("moonset", event(o, moon, "set", at, REFRACTION, False, moon_end)))
    o.date = at
    moon.compute(o)
    fraction = moon.moon_phase

    dusk = found["civil_dusk"] if found["civil_dusk"] is not None else lowest
    dawn = found["civil_dawn"] if found["civil_dawn"] is not None else lowest
    dawn = max(dawn, dusk)
    planets = []
    for name, make in PLANETS:
        body = make()
        up = altitude_deg(o, body, dusk) > -0.5667
        rise = setting = None
        if up:
            rise = event(o, body, "rise", dusk, REFRACTION, True, ephem.Date(dusk - 1.0), True)
            setting = event(o, body, "set", dusk, REFRACTION, True, ephem.Date(dusk + 1.0))
        elif dawn > dusk:
            rise = event(o, body, "rise", dusk, REFRACTION, True, dawn)
            if rise is not None:
                setting = event(o, body, "set", rise, REFRACTION, True, ephem.Date(rise + 1.0))
        planets.append((name, up, rise, setting))
    low = altitude_deg(o, sun, lowest)
    if low >= -0.833:
        kind = "midnight_sun"
    elif found["sunset"] is None or found["sunrise"] is None:
        kind = "polar_night"
    else:
        kind = "normal"
    darkest = next(name for limit, name in [(-0.833, "day"), (-6.0, "civil_twilight"),
                                            (-12.0, "nautical_twilight"),
                                            (-18.0, "astronomical_twilight")]
                   if low >= limit) if low >= -18.0 else "night"
    return rows, fraction, planets, kind, darkest


def main():
    for name, lat, lon, elev, asked in CASES:
        rows, fraction, planets, kind, darkest = night(lat, lon, elev, asked)
        print(f'    {{"{name}", {lat!r}, {lon!r}, {elev!r}, "{asked}Z", "{kind}", "{darkest}",')
        print("     {" + ", ".join(f'{{"{n}", {text(d)}}}' for n, d in rows) + "},")
        print(f"     {fraction:.4f},")
        print("     {" + ", ".join(
            f'{{"{n}", {"true" if up else "false"}, {text(r)}, {text(s)}}}'
            for n, up, r, s in planets) + "}},")


if __name__ == "__main__":
    main()
