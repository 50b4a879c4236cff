import { describe, expect, test } from 'vitest';
import { cut_text, empty_tonight_text, filter_by_brightness, is_chosen, latitude_text, never_dark, night_lines, night_over, under_way } from './tonight.js';
import { tab_for_key } from './view_tabs.js';

const W = { locale: 'en-GB', zone: 'UTC' };

const entry = (name, mag, kind, start, end) => ({
  name,
  norad_id: name.length,
  brightest_magnitude: mag,
  magnitude_kind: kind,
  rise_utc: start,
  visible_start_utc: start,
  visible_end_utc: end,
});
const sightings = [
  entry('ISS (ZARYA)', -3.1, 'known', '2026-12-18T23:01:00Z', '2026-12-18T23:06:00Z'),
  entry('CZ-4C R/B', 3.0, 'estimated', '2026-12-18T23:04:00Z', '2026-12-18T23:08:00Z'),
  entry('CUBESAT', null, null, '2026-12-18T23:10:00Z', '2026-12-18T23:12:00Z'),
  entry('SL-16 R/B', 3.6, 'estimated', '2026-12-19T01:00:00Z', '2026-12-19T01:04:00Z'),
];

test.each([
  [null, ['ISS (ZARYA)', 'CZ-4C R/B', 'CUBESAT', 'SL-16 R/B']],
  [4, ['ISS (ZARYA)', 'CZ-4C R/B', 'SL-16 R/B']],
  [3, ['ISS (ZARYA)', 'CZ-4C R/B']],
  [2, ['ISS (ZARYA)']],
])('brighter than %s keeps %j (unknown brightness only with no limit)', (max_mag, names) => {
  expect(filter_by_brightness(sightings, max_mag).map((s) => s.name)).toEqual(names);
});

test('brighter than 4.5 keeps a pass the list writes as 4.5, and every list comes in the order it can be seen', () => {
  const late_first = [
    entry('LATE', 1.0, 'known', '2026-12-19T02:00:00Z', '2026-12-19T02:04:00Z'),
    entry('AT THE EDGE', 4.54, 'estimated', '2026-12-18T22:00:00Z', '2026-12-18T22:03:00Z'),
    entry('JUST FAINTER', 4.56, 'estimated', '2026-12-18T21:00:00Z', '2026-12-18T21:03:00Z'),
  ];
  expect(filter_by_brightness(late_first, 4.5).map((s) => s.name)).toEqual(['AT THE EDGE', 'LATE']);
  expect(filter_by_brightness(late_first, null).map((s) => s.name)).toEqual(['JUST FAINTER', 'AT THE EDGE', 'LATE']);
  // The answer itself is left as it came.
  expect(late_first[0].name).toBe('LATE');
});

const rows = (n) => Array.from({ length: n }, (_, i) => ({ name: `SAT ${i}` }));
test.each([
  ['fewer rows than asked', { sightings: rows(199) }, null],
  ['as many rows as asked, no count', { sightings: rows(200) }, 'first 200 — narrow the filter'],
  ['as many rows as asked, with a count', { sightings: rows(200), count: 1870 }, 'first 200 of 1,870 — narrow the filter'],
  ['a count of exactly the rows: the list is whole', { sightings: rows(200), count: 200 }, null],
  ['the answer says it was cut', { sightings: rows(150), truncated: true, total: 400 }, 'first 150 of 400 — narrow the filter'],
  ['the answer says it is whole', { sightings: rows(200), truncated: false }, null],
  ['no answer', null, null],
])('a list cut at the limit says so: %s', (_, answer, want) => {
  expect(cut_text(answer, 200, 'en-US')).toBe(want);
});

test.each([
  ['before it starts', '2026-12-18T23:00:59Z', false],
  ['at its start', '2026-12-18T23:01:00Z', true],
  ['while it is seen', '2026-12-18T23:05:00Z', true],
  ['at its end', '2026-12-18T23:06:00Z', false],
])('"now" %s: %s', (_, now, want) => {
  expect(under_way(sightings[0], Date.parse(now))).toBe(want);
});

test.each([
  ['before the night ends', '2026-12-19T12:29:59Z', false],
  ['once it has ended', '2026-12-19T12:30:00Z', true],
])('the night is over %s: %s', (_, now, want) => {
  expect(night_over({ to_utc: '2026-12-19T12:30:00Z' }, Date.parse(now))).toBe(want);
  expect(night_over(null, Date.parse(now))).toBe(false);
});

test('a choice marks the same pass of the same satellite only', () => {
  const chosen = { key: '2026-12-18T23:01:01Z', satellite: 'ISS (ZARYA)' };
  expect(is_chosen(sightings[0], chosen)).toBe(true);
  expect(is_chosen({ ...sightings[1], rise_utc: sightings[0].rise_utc }, chosen)).toBe(false);
  expect(is_chosen(sightings[0], null)).toBe(false);
});

describe('an empty night says why', () => {
  const answer = { sun_alt_deg: -6, sightings: [] };
  const summer = { kind: 'normal', latitude_deg: 69.6, sun_lowest_altitude_deg: -2.7 };
  const dark = { kind: 'normal', latitude_deg: 33.7, sun_lowest_altitude_deg: -79.4 };
  test.each([
    ['a white night', answer, summer, null, 'The sky does not get dark enough tonight at 69.6° N.'],
    [
      'the midnight sun',
      answer,
      { kind: 'midnight_sun', latitude_deg: -72.01, sun_lowest_altitude_deg: 4 },
      3,
      'The sky does not get dark enough tonight at 72.0° S.',
    ],
    ['a dark night, nothing that bright', answer, dark, 3, 'No visible passes brighter than 3 tonight.'],
    ['a dark night, nothing at all', answer, dark, null, 'No visible passes tonight.'],
    ['a dark enough night for a lighter limit', { ...answer, sun_alt_deg: -2 }, summer, null, 'No visible passes tonight.'],
    ['no night answer', answer, null, null, 'No visible passes tonight.'],
  ])('%s', (_, a, night, max_mag, want) => {
    expect(empty_tonight_text(a, night, max_mag, 0)).toBe(want);
  });

  test('a list with passes has nothing to explain', () => {
    expect(empty_tonight_text(answer, summer, null, 2)).toBeNull();
    expect(never_dark(undefined)).toBe(false);
    expect(latitude_text(0)).toBe('0.0° N');
  });
});

describe('the night in words', () => {
  const night = {
    kind: 'normal',
    sunset_utc: '2026-12-18T22:33:00Z',
    astronomical_dusk_utc: '2026-12-19T00:02:00Z',
    astronomical_dawn_utc: '2026-12-19T11:05:00Z',
    sunrise_utc: '2026-12-19T12:34:00Z',
    moonrise_utc: '2026-12-19T15:10:00Z',
    moonset_utc: '2026-12-19T03:20:00Z',
    moon_phase: 'waxing crescent',
    moon_illuminated_fraction: 0.234,
    sun_lowest_altitude_deg: -79.4,
    planets: [
      { body: 'venus', up_at_dusk: true, rise_utc: null, set_utc: '2026-12-19T00:40:00Z' },
      { body: 'mars', up_at_dusk: false, rise_utc: '2026-12-19T08:00:00Z', set_utc: null },
      { body: 'jupiter', up_at_dusk: true, rise_utc: null, set_utc: null },
    ],
  };

  test('the Sun, the Moon (set before rise when it is up now), the planets up at dusk and those rising in the night', () => {
    expect(night_lines(night, W)).toEqual([
      'Sunset 22:33 UTC · dark 00:02 – 11:05 · sunrise 12:34',
      'Moon: waxing crescent, 23% lit · sets 03:20 · rises 15:10',
      'Planets tonight: Venus (sets 00:40), Jupiter, Mars (rises 08:00)',
    ]);
  });

  // London, 18 December: Saturn up at dusk, Jupiter and Mars rising later in the evening;
  // Mercury rises after sunrise and Venus set before sunset: neither is tonight's.
  test('a planet rising between sunset and sunrise is listed with its rise, earliest first', () => {
    const london = {
      kind: 'normal',
      sunset_utc: '2026-12-18T15:51:00Z',
      sunrise_utc: '2026-12-19T08:04:00Z',
      planets: [
        { body: 'Mercury', up_at_dusk: false, rise_utc: '2026-12-19T08:30:00Z', set_utc: '2026-12-19T15:00:00Z' },
        { body: 'Venus', up_at_dusk: false, rise_utc: '2026-12-18T09:00:00Z', set_utc: '2026-12-18T15:40:00Z' },
        { body: 'Mars', up_at_dusk: false, rise_utc: '2026-12-18T21:48:00Z', set_utc: '2026-12-19T11:00:00Z' },
        { body: 'Jupiter', up_at_dusk: false, rise_utc: '2026-12-18T20:55:00Z', set_utc: '2026-12-19T12:00:00Z' },
        { body: 'Saturn', up_at_dusk: true, rise_utc: '2026-12-18T12:00:00Z', set_utc: '2026-12-19T00:51:00Z' },
      ],
    };
    expect(night_lines(london, W).at(-1)).toBe('Planets tonight: Saturn (sets 00:51), Jupiter (rises 20:55), Mars (rises 21:48)');
  });

  // Paris, Texas (America/Chicago, UTC−6), the panel read at 04:54 on 18 December: the
  // sunset and the start of the dark were yesterday's, the Moon rises in the afternoon.
  const paris_tx = {
    kind: 'normal',
    sunset_utc: '2026-12-17T23:16:00Z',
    astronomical_dusk_utc: '2026-12-18T00:45:00Z',
    astronomical_dawn_utc: '2026-12-18T11:52:00Z',
    sunrise_utc: '2026-12-18T13:21:00Z',
    moonrise_utc: '2026-12-18T20:46:00Z',
    moonset_utc: '2026-12-18T08:10:00Z',
    moon_phase: 'waxing gibbous',
    planets: [{ body: 'Jupiter', up_at_dusk: true, set_utc: '2026-12-18T15:30:00Z' }],
  };
  const CHICAGO = { locale: 'en-GB', zone: 'America/Chicago' };
  test.each([
    [
      'at 04:54, before dawn',
      '2026-12-18T10:54:00Z',
      [
        'Sunset yesterday 17:16 GMT-6 · dark yesterday 18:45 – 05:52 · sunrise 07:21',
        'Moon: waxing gibbous · sets 02:10 · rises 14:46',
        'Planets tonight: Jupiter (sets 09:30)',
      ],
    ],
    [
      'the evening before',
      '2026-12-17T22:00:00Z',
      [
        'Sunset 17:16 GMT-6 · dark 18:45 – tomorrow 05:52 · sunrise tomorrow 07:21',
        'Moon: waxing gibbous · sets tomorrow 02:10 · rises tomorrow 14:46',
        'Planets tonight: Jupiter (sets tomorrow 09:30)',
      ],
    ],
    [
      'days later, the weekday',
      '2026-12-20T12:00:00Z',
      [
        'Sunset Thursday 17:16 GMT-6 · dark Thursday 18:45 – Friday 05:52 · sunrise Friday 07:21',
        'Moon: waxing gibbous · sets Friday 02:10 · rises Friday 14:46',
        'Planets tonight: Jupiter (sets Friday 09:30)',
      ],
    ],
  ])('every time says its day when it is not today: %s', (_, now, want) => {
    expect(night_lines(paris_tx, CHICAGO, Date.parse(now))).toEqual(want);
  });

  test.each([
    [
      'never fully dark',
      { ...night, astronomical_dusk_utc: null, astronomical_dawn_utc: null, sun_lowest_altitude_deg: -14.2 },
      'Sunset 22:33 UTC · never fully dark (Sun at −14.2° at its lowest) · sunrise 12:34',
    ],
    ['midnight sun', { ...night, kind: 'midnight_sun', sun_lowest_altitude_deg: 2.3 }, 'Midnight sun: the Sun stays up all night (lowest 2.3°).'],
    ['polar night', { ...night, kind: 'polar_night' }, 'Polar night: the Sun does not rise.'],
  ])('%s', (_, n, first) => {
    expect(night_lines(n, W)[0]).toBe(first);
  });

  test('nothing to say without an answer', () => {
    expect(night_lines(null)).toEqual([]);
  });
});

test.each([
  ['one', 'ArrowRight', 'tonight'],
  ['transits', 'ArrowRight', 'radio'],
  ['radio', 'ArrowRight', 'one'],
  ['one', 'ArrowLeft', 'radio'],
  ['tonight', 'Home', 'one'],
  ['one', 'End', 'radio'],
  ['one', 'Enter', null],
])('the tab list from %s with %s goes to %s', (from, key, to) => {
  expect(tab_for_key(from, key)).toBe(to);
});
