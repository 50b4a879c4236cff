import { expect, test } from 'vitest';
import { MARK_STEP, SkyFeed, pair_keys } from './sky_feed.js';
import { apply_list_delta } from './list_delta.js';
import { brighter, star_row } from './objects.js';
import { star_marks, unique_keys } from './projection.js';
import { position_text } from './texts.js';

// The rows as a whole list: brightest first, equal magnitudes in snapshot order.
const star_rows = (stars) => {
  const keys = unique_keys(stars, (s) => s.hip);
  return stars
    .map((_, i) => i)
    .sort(brighter(stars))
    .map((i) => star_row(stars[i], keys[i]));
};
const star = (hip, altitude_deg, azimuth_deg, mag = 1) => ({ hip, name: null, mag, altitude_deg, azimuth_deg });
const snap = (stars, extra = {}) => ({
  observer: { name: 'Home' },
  timestamp_utc: 't',
  celestials: [{ body: 'Sun', altitude_deg: 1, azimuth_deg: 2 }],
  stars,
  satellites: [],
  tle_count: 3,
  ...extra,
});

function feed() {
  const sent = [];
  return {
    feed: new SkyFeed(
      (m) => sent.push(m),
      () => 1234,
    ),
    sent,
  };
}

test('the page gets the snapshot without its stars, and the stars as marks and rows', () => {
  const { feed: f, sent } = feed();
  f.stream(snap([star(5, 90, 0, 2), star(6, -1, 0, 3)]));
  expect(sent).toHaveLength(1);
  const [m] = sent;
  expect(m).toMatchObject({ type: 'sky', source: 'stream', event_ms: 1234 });
  expect(m.sky).toEqual({ observer: { name: 'Home' }, timestamp_utc: 't', celestials: snap([]).celestials, satellites: [], tle_count: 3, star_count: 2 });
  expect(m.marks.reset).toEqual([{ key: 5, x: 360, y: 360, r: 1.75, opacity: 0.75 }]);
  expect(m.rows.reset.map((r) => [r.key, r.name, r.position])).toEqual([
    [5, 'HIP 5', '90.0° N'],
    [6, 'HIP 6', '-1.0° N'],
  ]);
});

test('a mark is sent again only once it is a whole unit from where it is drawn; rows when their text changes', () => {
  const { feed: f, sent } = feed();
  // Near the horizon 0.1° of azimuth is about 0.56 units; at 45° altitude 0.001° is nothing.
  f.stream(snap([star(1, 0.5, 90), star(2, 45, 180)]));
  f.stream(snap([star(1, 0.5, 90.1), star(2, 45.001, 180)]));
  expect(sent[1].marks).toEqual({ removed: [], added: [], changed: [] });
  expect(sent[1].rows.changed).toEqual([]);
  f.stream(snap([star(1, 0.5, 90.2), star(2, 45.001, 180)]));
  const [[index, moved]] = sent[2].marks.changed;
  expect(index).toBe(0);
  expect(moved.key).toBe(1);
  expect(moved.y - sent[0].marks.reset[0].y).toBeGreaterThanOrEqual(1);
  f.stream(snap([star(2, 45.06, 180)]));
  expect(sent[3].marks.removed).toEqual([1]);
  expect(sent[3].rows.changed.map(([i, r]) => [i, r.position])).toEqual([[0, '45.1° S']]);
});

test.each([
  ['null', null],
  ['a number', 42],
  ['an array', []],
  ['stars not a list', { stars: 'many' }],
  ['no stars', {}],
])('an initial answer that is %s is ignored', (_, body) => {
  const { feed: f, sent } = feed();
  f.initial(body);
  expect(sent).toEqual([]);
});

test('the initial answer fills only a page that no event has filled', () => {
  const first = feed();
  first.feed.initial(snap([star(1, 10, 10)]));
  expect(first.sent.map((m) => m.source)).toEqual(['initial']);
  const second = feed();
  second.feed.stream(snap([]));
  second.feed.initial(snap([star(1, 10, 10)]));
  expect(second.sent.map((m) => m.source)).toEqual(['stream']);
});

test('an event that is no snapshot empties the page; one without stars has none', () => {
  const { feed: f, sent } = feed();
  f.stream(snap([star(1, 10, 10)]));
  f.stream(null);
  expect(sent[1].sky).toBeNull();
  expect(sent[1].marks).toEqual({ removed: [1], added: [], changed: [] });
  f.stream({ tle_count: 1 });
  expect(sent[2].sky).toEqual({ tle_count: 1, star_count: 0 });
});

// The page's copies, rebuilt from the deltas, against what a fresh look at each snapshot
// gives: rows in the same order with the same texts, marks with the same keys and never
// more than MARK_STEP from their point. The sky turns under a few dozen stars, some
// rising and setting, with equal magnitudes and a repeated catalogue number among them.
test('through stars rising, setting and moving, the page has what each snapshot shows', () => {
  const { feed: f, sent } = feed();
  const catalogue = Array.from({ length: 40 }, (_, i) => ({ hip: i % 17 === 3 ? 3 : 100 + i, mag: (i * 7) % 5, dec: -30 + i * 3, ra: i * 37 }));
  const rows = [];
  const marks = [];
  for (let t = 0; t < 60; t++) {
    const stars = catalogue
      .map((c) => star(c.hip, 50 * Math.sin(((c.ra + t * 4) * Math.PI) / 180) + c.dec / 3, (c.ra * 3 + t * 2) % 360, c.mag))
      .filter((s) => s.altitude_deg > -5);
    f.stream(snap(stars));
    const m = sent.at(-1);
    apply_list_delta(rows, m.rows);
    apply_list_delta(marks, m.marks);
    expect(rows.map((r) => [r.key, r.name, r.position])).toEqual(star_rows(stars).map((r) => [r.key, r.name, r.position]));
    const truth = star_marks(stars);
    expect(marks.map((k) => k.key)).toEqual(truth.map((k) => k.key));
    marks.forEach((k, i) => {
      expect(Math.abs(k.x - truth[i].x)).toBeLessThan(MARK_STEP);
      expect(Math.abs(k.y - truth[i].y)).toBeLessThan(MARK_STEP);
    });
  }
});

test.each([
  ['the same stars', [1, 2, 3], [1, 2, 3], [0, 1, 2]],
  ['one set', [1, 2, 3], [1, 3], [0, 2]],
  ['one rose', [1, 3], [1, 2, 3], [0, -1, 1]],
  ['one set where another rose', [1, 2, 3], [1, 9, 3], [0, -1, 2]],
  ['the first and the last changed', [1, 2, 3], [2, 3, 4], [1, 2, -1]],
  ['nothing in common', [1, 2], [3, 4], [-1, -1]],
  ['a star moved far down the list is taken as set and risen', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], [12, 1, 2], [-1, 0, 1]],
])('pairing the star lists of two events: %s', (_, previous, next, expected) => {
  expect([...pair_keys(previous, next)]).toEqual(expected);
});

test('a row follows its text across rounding edges and compass points', () => {
  const { feed: f, sent } = feed();
  const rows = [];
  const path = [
    [10.04, 22.4],
    [10.049999, 22.4],
    [10.05, 22.4],
    [10.0500001, 22.5],
    [10.15, 22.5],
    [10.25, 337.4],
    [10.25, 337.5],
    [-0.05, 337.5],
    // 0.15 is a little under 0.15 as a double: "0.1", though 0.15 * 10 rounds to 2.
    [0.12, 90],
    [0.15, 90],
    [0.16, 90],
  ];
  for (const [alt, az] of path) {
    f.stream(snap([star(1, alt, az)]));
    apply_list_delta(rows, sent.at(-1).rows);
    expect(rows[0].position).toBe(position_text(alt, az));
  }
});
