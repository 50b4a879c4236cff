import { describe, expect, test } from 'vitest';
import {
  age_text,
  age_warning,
  magnitude_text,
  next_visible_line,
  place_at,
  same_pass,
  sun_word,
  visible_row_text,
  visible_sightings,
  window_text,
} from './sightings.js';

// Times written in a fixed locale and zone, so the expectations can be spelled out.
const W = { locale: 'en-GB', zone: 'UTC' };

// Shaped as the sightings endpoint answers: one pass in daylight, two visible ones.
const answer = {
  name: 'ISS (ZARYA)',
  norad_id: 25544,
  element_age_days: 1.25,
  min_alt_deg: 10.0,
  sightings: [
    { rise_utc: '2026-12-16T16:00:00Z', visible: false, visible_start_utc: null, visible_end_utc: null, brightest_magnitude: null, sun_alt_deg: 12.0 },
    {
      rise_utc: '2026-12-16T23:00:00Z',
      visible: true,
      visible_start_utc: '2026-12-16T23:01:00Z',
      visible_end_utc: '2026-12-16T23:05:00Z',
      brightest_magnitude: -3.14,
      sun_alt_deg: -9.5,
    },
    {
      rise_utc: '2026-12-17T22:10:00Z',
      visible: true,
      visible_start_utc: '2026-12-17T22:11:30Z',
      visible_end_utc: '2026-12-17T22:14:00Z',
      brightest_magnitude: null,
      sun_alt_deg: -20.0,
    },
  ],
};

test('only visible sightings are kept', () => {
  expect(visible_sightings(answer).map((s) => s.rise_utc)).toEqual(['2026-12-16T23:00:00Z', '2026-12-17T22:10:00Z']);
});

test.each([
  [-3.14, undefined, 'mag −3.1'],
  [2.0, 'known', 'mag 2.0'],
  [2.44, 'estimated', 'mag ≈2.4'],
  [-1.0, 'estimated', 'mag ≈−1.0'],
  [null, 'estimated', null],
  [Number.NaN, null, null],
])('magnitude_text(%s, %s) is %s', (mag, kind, want) => {
  expect(magnitude_text(mag, kind)).toBe(want);
});

test.each([
  [-6.5, 'twilight'],
  [-12.0, 'dark'],
  [-25.0, 'dark'],
])('the Sun at %d° is %s', (alt, word) => {
  expect(sun_word(alt)).toBe(word);
});

test.each([
  [null, null],
  [6.99, null],
  [7.0, null],
  [7.01, 'elements 7 days old — predictions may be off by minutes'],
  [9.7, 'elements 9 days old — predictions may be off by minutes'],
])('element age %s warns %s', (age, want) => {
  expect(age_warning(age)).toBe(want);
});

test('element ages in the picker', () => {
  expect([0.2, 1.25, 9.7, 12.4, null].map(age_text)).toEqual(['5 h', '1.3 d', '9.7 d', '12 d', '']);
});

test('the visible window in local times', () => {
  expect(window_text(answer.sightings[1], W)).toBe('23:01 – 23:05 UTC');
  expect(window_text(answer.sightings[1], { locale: 'en-US', zone: 'America/New_York' })).toBe('06:01 PM – 06:05 PM EST');
});

describe('next_visible_line', () => {
  const at = (utc) => Date.parse(utc);
  test('the first visible span not yet over, counted from its start', () => {
    expect(next_visible_line(answer, at('2026-12-16T20:47:00Z'), W)).toBe('Next visible: ISS (ZARYA) in 2 h 14 min, 23:01 UTC, mag −3.1');
  });
  test('during the span it reads now; after it, the next one, without a magnitude when none is known', () => {
    expect(next_visible_line(answer, at('2026-12-16T23:02:00Z'), W)).toBe('Next visible: ISS (ZARYA) now, 23:01 UTC, mag −3.1');
    expect(next_visible_line(answer, at('2026-12-16T23:05:00Z'), W)).toBe('Next visible: ISS (ZARYA) in 23 h 7 min, 22:11 UTC');
  });
  test('nothing when no visible pass is left', () => {
    expect(next_visible_line(answer, at('2026-12-18T00:00:00Z'))).toBeNull();
    expect(next_visible_line({ ...answer, sightings: [answer.sightings[0]] }, at('2026-12-16T00:00:00Z'))).toBeNull();
    expect(next_visible_line(null, 0)).toBeNull();
  });
});

test.each([
  ['2026-12-16T23:00:00Z', '2026-12-16T23:00:00Z', true],
  ['2026-12-16T23:00:00Z', '2026-12-16T23:00:59Z', true],
  ['2026-12-16T23:00:00Z', '2026-12-16T23:01:01Z', false],
  ['2026-12-16T23:00:00Z', null, false],
  [null, null, false],
  ['soon', 'soon', true],
  ['soon', 'later', false],
])('same_pass(%s, %s) is %s', (a, b, want) => {
  expect(same_pass(a, b)).toBe(want);
});

describe('visible rows', () => {
  const W = { locale: 'en-GB', zone: 'UTC' };
  // Rises at 06:25:00 in the west, peaks in the north-west, enters the shadow in the north-east.
  const track = [
    [0, 0, 270, true],
    [70, 12, 275, true],
    [240, 57, 315, true],
    [435, 15, 45, true],
    [445, 13, 50, false],
    [600, 0, 80, false],
  ];
  const base = { rise_utc: '2026-12-16T06:25:00Z', visible: true, track };

  test.each([
    [
      'start, peak and end, with the reason it ends',
      { visible_start_utc: '2026-12-16T06:26:10Z', visible_end_utc: '2026-12-16T06:32:15Z' },
      '06:26:10 UTC W 12° → 06:29:00 NW 57° → 06:32:15 NE 15° (enters shadow)',
    ],
    [
      'the answer that says whether it ends in shadow wins over the track',
      { visible_start_utc: '2026-12-16T06:26:10Z', visible_end_utc: '2026-12-16T06:32:15Z', ends_in_shadow: false },
      '06:26:10 UTC W 12° → 06:29:00 NW 57° → 06:32:15 NE 15°',
    ],
    ['a glimpse is brief', { visible_start_utc: '2026-12-16T06:26:10Z', visible_end_utc: '2026-12-16T06:26:15Z' }, '06:26:10 UTC W 12°, brief'],
    ['no span, no row', { visible_start_utc: null, visible_end_utc: null }, null],
  ])('%s', (_, span, want) => {
    expect(visible_row_text({ ...base, ...span }, W)).toBe(want);
  });

  test('places between samples, the short way round north', () => {
    expect(
      place_at(
        [
          [0, 10, 350],
          [10, 20, 10],
        ],
        5,
      ),
    ).toEqual({ alt: 15, az: 0 });
    expect(place_at([], 5)).toBeNull();
  });
});
