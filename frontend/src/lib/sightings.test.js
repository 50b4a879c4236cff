import { describe, expect, test } from 'vitest';
import {
  PlannerState,
  age_text,
  age_warning,
  filter_options,
  magnitude_text,
  next_visible_line,
  picker_options,
  same_pass,
  sighting_for,
  sightings_url,
  sun_word,
  visible_sightings,
  window_text,
} from './sightings.svelte.js';
import { deferred_fetch } from './test_fakes.js';

const hm = (utc) => {
  const d = new Date(utc);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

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

test('the sightings request mirrors the pass request', () => {
  expect(sightings_url('NOAA 19/x', 30)).toBe('/api/v1/sightings/NOAA%2019%2Fx?days=30&min_alt=10');
});

test('passes and sightings meet on their rise instant; only visible ones are kept', () => {
  expect(sighting_for(answer, { rise_utc: '2026-12-16T23:00:00Z' })).toBe(answer.sightings[1]);
  // Searched from another instant, the same rise can come back a second off.
  expect(sighting_for(answer, { rise_utc: '2026-12-16T23:00:01Z' })).toBe(answer.sightings[1]);
  expect(sighting_for(answer, { rise_utc: '2026-12-16T22:59:59Z' })).toBe(answer.sightings[1]);
  expect(sighting_for(answer, { rise_utc: '2026-12-16T23:02:00Z' })).toBeNull();
  expect(sighting_for(answer, { rise_utc: '2026-12-20T00:00:00Z' })).toBeNull();
  expect(sighting_for(null, { rise_utc: 'x' })).toBeNull();
  expect(sighting_for(answer, { rise_utc: 'x' })).toBeNull();
  expect(visible_sightings(answer).map((s) => s.rise_utc)).toEqual(['2026-12-16T23:00:00Z', '2026-12-17T22:10:00Z']);
});

test.each([
  [-3.14, 'mag −3.1'],
  [2.0, 'mag 2.0'],
  [null, null],
  [Number.NaN, null],
])('magnitude_text(%s) is %s', (mag, want) => {
  expect(magnitude_text(mag)).toBe(want);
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
  expect(window_text(answer.sightings[1])).toBe(`${hm('2026-12-16T23:01:00Z')} – ${hm('2026-12-16T23:05:00Z')}`);
});

describe('next_visible_line', () => {
  const at = (utc) => Date.parse(utc);
  test('the first visible span not yet over, counted from its start', () => {
    expect(next_visible_line(answer, at('2026-12-16T20:47:00Z'))).toBe(`Next visible: ISS (ZARYA) in 2 h 14 min, ${hm('2026-12-16T23:01:00Z')}, mag −3.1`);
  });
  test('during the span it reads now; after it, the next one, without a magnitude when none is known', () => {
    expect(next_visible_line(answer, at('2026-12-16T23:02:00Z'))).toBe(`Next visible: ISS (ZARYA) now, ${hm('2026-12-16T23:01:00Z')}, mag −3.1`);
    expect(next_visible_line(answer, at('2026-12-16T23:05:00Z'))).toBe(`Next visible: ISS (ZARYA) in 23 h 7 min, ${hm('2026-12-17T22:11:30Z')}`);
  });
  test('nothing when no visible pass is left', () => {
    expect(next_visible_line(answer, at('2026-12-18T00:00:00Z'))).toBeNull();
    expect(next_visible_line({ ...answer, sightings: [answer.sightings[0]] }, at('2026-12-16T00:00:00Z'))).toBeNull();
    expect(next_visible_line(null, 0)).toBeNull();
  });
});

describe('picker options', () => {
  const satellites = [
    { name: 'ISS (ZARYA)', norad_id: 25544, element_age_days: 0.5 },
    { name: 'NOAA 19', norad_id: 33591, element_age_days: 9.2 },
    { name: 'NOAA 19', norad_id: 99999, element_age_days: 1 },
    { name: 'ISS', norad_id: 1, element_age_days: 1 },
    'junk',
  ];
  const options = picker_options(['ISS', 'SL-8', 'HST'], satellites);

  test('the candidates and every listed satellite, one per name, in code-unit order', () => {
    expect(options.map((o) => [o.name, o.norad_id])).toEqual([
      ['HST', null],
      ['ISS', 1],
      ['ISS (ZARYA)', 25544],
      ['NOAA 19', 33591],
      ['SL-8', null],
    ]);
  });

  test.each([
    ['', 5],
    ['noaa', ['NOAA 19']],
    ['335', ['NOAA 19']],
    ['25544', ['ISS (ZARYA)']],
    [' iss ', ['ISS', 'ISS (ZARYA)']],
  ])('search %j', (search, want) => {
    const got = filter_options(options, search).map((o) => o.name);
    if (typeof want === 'number') expect(got).toHaveLength(want);
    else expect(got).toEqual(want);
  });
});

describe('PlannerState', () => {
  const storage = () => {
    const map = new Map();
    return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)), map };
  };

  test('the visible-only switch is remembered; a broken or missing store falls back to off', () => {
    const store = storage();
    const a = new PlannerState({ fetchImpl: () => new Promise(() => {}), storage: store });
    expect(a.visible_only).toBe(false);
    a.set_visible_only(true);
    expect(new PlannerState({ storage: store }).visible_only).toBe(true);
    store.map.set('orvane.passes.visible_only', '{not json');
    expect(new PlannerState({ storage: store }).visible_only).toBe(false);
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    };
    const b = new PlannerState({ storage: throwing });
    expect(b.visible_only).toBe(false);
    b.set_visible_only(true);
    expect(b.visible_only).toBe(true);
  });

  test('the latest request wins; an error answer shows its message', async () => {
    const net = deferred_fetch();
    const p = new PlannerState({ fetchImpl: net.fetchImpl, storage: storage() });
    const first = p.load_sightings('ISS', 14);
    const second = p.load_sightings('ISS', 30);
    net.answer(sightings_url('ISS', 30), 200, answer);
    await second;
    net.answer(sightings_url('ISS', 14), 200, { ...answer, name: 'stale' });
    await first;
    expect(p.sightings.name).toBe('ISS (ZARYA)');
    expect(p.loading).toBe(false);

    const missing = p.load_sightings('XYZ', 14);
    net.answer(sightings_url('XYZ', 14), 404, { error: "'XYZ' not found" });
    await missing;
    expect(p.error).toBe("'XYZ' not found");
    expect(p.sightings).toBeNull();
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
