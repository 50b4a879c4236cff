import { describe, expect, test } from 'vitest';
import {
  card_texts,
  compass_text,
  counts_line,
  duration_text,
  observer_line,
  parse_instant,
  pass_count_text,
  pass_time_text,
  satellite_cap_text,
  peak_class,
  position_text,
  star_name,
  summary_coordinates,
  twilight_line,
  twilight_state,
  update_line,
} from './texts.js';

test.each([
  [0, 'N'],
  [22.4, 'N'],
  [22.5, 'NE'],
  [90, 'E'],
  [180, 'S'],
  [270, 'W'],
  [337.4, 'NW'],
  [337.5, 'N'],
  [359.99, 'N'],
])('azimuth %d reads %s', (az, text) => {
  expect(compass_text(az)).toBe(text);
});

test('position: one decimal, degree sign, compass point; negative altitudes pass through', () => {
  expect(position_text(45.25, 100)).toBe('45.3° E');
  expect(position_text(-1.3, 250)).toBe('-1.3° W');
});

test('an unnamed star is listed by its catalogue number', () => {
  expect(star_name({ hip: 71683, name: null })).toBe('HIP 71683');
  expect(star_name({ hip: 32349, name: 'Sirius' })).toBe('Sirius');
});

test.each([
  [null, 'loading…'],
  [{ name: 'Atlanta, GA', latitude_deg: 33.749, longitude_deg: -84.388 }, 'Atlanta, GA · 33.7490°, -84.3880°'],
  [{ name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12 }, 'Home · 51.5000°, -0.1200°'],
])('observer line for %j', (observer, text) => {
  expect(observer_line(observer)).toBe(text);
});

test.each([
  [null, null],
  [{ observer: {} }, null],
  [{ stars: [{}, {}], satellites: [{}], tle_count: 180 }, '· 180 TLEs · 1 sats up · 2 stars up'],
  [{ stars: [] }, '· 0 TLEs · 0 sats up · 0 stars up'],
])('counts line for %j', (sky, text) => {
  expect(counts_line(sky)).toBe(text);
});

test('the header counts every satellite up, as the map says, when the snapshot lists only the 250 highest', () => {
  const sky = { star_count: 4118, satellites: new Array(250).fill({}), satellites_above_horizon: 270, tle_count: 9000 };
  expect(counts_line(sky)).toBe('· 9000 TLEs · 270 sats up · 4118 stars up');
  expect(satellite_cap_text(sky)).toBe('showing 250 of 270 satellites above the horizon');
});

test('instants with nanoseconds and a numeric offset parse', () => {
  expect(parse_instant('2025-01-02T03:04:05.123456700+00:00').toISOString()).toBe('2025-01-02T03:04:05.123Z');
  expect(parse_instant('2025-01-02T03:04:05+00:00').toISOString()).toBe('2025-01-02T03:04:05.000Z');
  expect(parse_instant('2025-03-01T04:05:06Z').toISOString()).toBe('2025-03-01T04:05:06.000Z');
  expect(parse_instant('yesterday')).toBeNull();
  expect(parse_instant(undefined)).toBeNull();
});

test('update line shows the local time of day, and nothing without a timestamp', () => {
  expect(update_line({ timestamp_utc: '2025-01-02T03:04:05.5+00:00' }, { locale: 'en-GB', zone: 'UTC' })).toBe('updated 03:04:05 UTC');
  expect(update_line({ stars: [] })).toBeNull();
});

test.each([
  [305, '5m05s'],
  [312, '5m12s'],
  [59, '0m59s'],
  [600, '10m00s'],
])('duration %d s reads %s', (s, text) => {
  expect(duration_text(s)).toBe(text);
});

test.each([
  [90, 'bright'],
  [60.0, 'bright'],
  [59.9, 'good'],
  [30, 'good'],
  [29.9, ''],
])('peak %d has class "%s"', (alt, cls) => {
  expect(peak_class(alt)).toBe(cls);
});

test('count line prints whole numbers without a fraction', () => {
  expect(pass_count_text({ sightings: [1, 2, 3, 4, 5, 6], min_alt_deg: 10.0 })).toBe('6 passes above 10°');
  expect(pass_count_text({ sightings: [], min_alt_deg: 12.5 })).toBe('0 passes above 12.5°');
  expect(pass_count_text({ sightings: [], min_alt_deg: 10.0, days: 14.0 })).toBe('No pass rises above 10° in the next 14 days');
});

test('pass time: short weekday, month, day, then hours and minutes', () => {
  const rise = '2025-01-06T19:42:10Z';
  expect(pass_time_text(rise, { locale: 'en-US', zone: 'America/New_York' })).toBe('Mon, Jan 6 02:42 PM EST');
  expect(pass_time_text(rise, { locale: 'en-GB', zone: 'Europe/Oslo' })).toBe('Mon 6 Jan 20:42 CET');
});

test('folded summary: three decimals, a dash for an emptied field', () => {
  expect(summary_coordinates(33.749, -84.388)).toBe('33.749°, -84.388°');
  expect(summary_coordinates(18.1806, null)).toBe('18.181°, —°');
});

describe('twilight', () => {
  // Each boundary belongs to the brighter state.
  test.each([
    [45, 'Daylight'],
    [0, 'Daylight'],
    [-0.001, 'Civil twilight'],
    [-6, 'Civil twilight'],
    [-6.001, 'Nautical twilight'],
    [-12, 'Nautical twilight'],
    [-12.001, 'Astronomical twilight'],
    [-18, 'Astronomical twilight'],
    [-18.001, 'Night'],
    [-90, 'Night'],
  ])('Sun at %d° reads %s', (alt, text) => {
    expect(twilight_state(alt)).toBe(text);
  });

  test('the line reads the Sun of the snapshot; a Sun below the listed -2° cannot tell twilight from night', () => {
    expect(twilight_line(null)).toBeNull();
    expect(twilight_line({ stars: [] })).toBeNull();
    expect(
      twilight_line({
        celestials: [
          { body: 'Moon', altitude_deg: 10 },
          { body: 'Sun', altitude_deg: -1.5 },
        ],
      }),
    ).toBe('Civil twilight');
    expect(twilight_line({ celestials: [{ body: 'Moon', altitude_deg: 10 }] })).toBe('Twilight or night');
  });

  test("below -2° the Sun endpoint's altitude tells them apart; a listed Sun is fresher and wins", () => {
    const unlisted = { celestials: [{ body: 'Moon', altitude_deg: 10 }] };
    const listed = { celestials: [{ body: 'Sun', altitude_deg: -1.5 }] };
    expect(twilight_line(unlisted, { altitude_deg: -13 })).toBe('Astronomical twilight');
    expect(twilight_line(unlisted, { altitude_deg: -40 })).toBe('Night');
    expect(twilight_line(unlisted, {})).toBe('Twilight or night');
    expect(twilight_line(listed, { altitude_deg: -40 })).toBe('Civil twilight');
    expect(twilight_line(null, { altitude_deg: -40 })).toBeNull();
  });
});

test.each([
  [
    'star',
    { hip: 71683, name: null, mag: -0.01, altitude_deg: 20.04, azimuth_deg: 200 },
    'HIP 71683',
    'Star',
    ['Altitude 20.0°', 'Azimuth 200.0° S', 'Magnitude -0.01'],
    null,
  ],
  [
    'star',
    { hip: 32349, name: 'Sirius', mag: -1.46, altitude_deg: 5, azimuth_deg: 337.5 },
    'Sirius',
    'Star',
    ['Altitude 5.0°', 'Azimuth 337.5° N', 'Magnitude -1.46'],
    null,
  ],
  [
    'satellite',
    { name: 'ISS (ZARYA)', altitude_deg: 61.26, azimuth_deg: 22.5 },
    'ISS (ZARYA)',
    'Satellite',
    ['Altitude 61.3°', 'Azimuth 22.5° NE'],
    'ISS (ZARYA)',
  ],
  ['body', { body: 'Sun', altitude_deg: -1, azimuth_deg: 270 }, 'Sun', 'Star', ['Altitude -1.0°', 'Azimuth 270.0° W'], null],
  ['body', { body: 'Moon', altitude_deg: 45, azimuth_deg: 180 }, 'Moon', 'Moon', ['Altitude 45.0°', 'Azimuth 180.0° S'], null],
  ['body', { body: 'Jupiter', altitude_deg: 30, azimuth_deg: 90 }, 'Jupiter', 'Planet', ['Altitude 30.0°', 'Azimuth 90.0° E'], null],
  ['body', { body: 'toString', altitude_deg: 30, azimuth_deg: 90 }, 'toString', 'Solar-system body', ['Altitude 30.0°', 'Azimuth 90.0° E'], null],
])('card of a %s: %j', (kind, object, title, kind_text, lines, passes) => {
  expect(card_texts(kind, object)).toEqual({ title, kind: kind_text, lines, passes });
});

test.each([
  [null, null],
  [{ satellites: [] }, null],
  [{ satellites: [{}, {}], satellites_above_horizon: 2 }, null],
  [{ satellites: new Array(250).fill({}), satellites_above_horizon: 1870 }, 'showing 250 of 1,870 satellites above the horizon'],
  [{ satellites: new Array(250).fill({}), satellites_above_horizon: 12345 }, 'showing 250 of 12,345 satellites above the horizon'],
])('the map cap note for %j', (sky, text) => {
  expect(satellite_cap_text(sky)).toBe(text);
});
