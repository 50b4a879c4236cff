import { describe, expect, test } from 'vitest';
import { transit_event } from './test_fakes.js';
import {
  chord_geometry,
  default_transit_scope,
  picture_label,
  scope_text,
  satellite_look,
  transit_age_warning,
  transit_details,
  transit_line,
  transit_when_text,
  transits_cut_text,
  transits_url,
} from './transits.js';

const W = { locale: 'en-GB', zone: 'UTC' };

const event = transit_event;

test('the query asks every satellite for the chosen days and distance', () => {
  expect(transits_url()).toBe('/api/v1/transits?days=30&max_km=30');
  expect(transits_url(14, 10)).toBe('/api/v1/transits?days=14&max_km=10');
  expect(transits_url(14, 10, 'watched')).toBe('/api/v1/transits?days=14&max_km=10&satellites=watched');
});

test.each([
  ['a transit seen here', { transit: true, duration_s: 0.87, separation_arcmin: 3 }, 'transit here, 0.9 s'],
  ['a miss names the way to the line', {}, 'centre line 3.2 km NW'],
  ['no line on the ground', { centre_line_km: null, centre_line_azimuth_deg: null }, 'passes 20.1′ from the centre'],
  [
    'a transit with the Sun 3° up is at the horizon',
    { body: 'sun', body_alt_deg: 3.4, transit: true, duration_s: 0.87 },
    'at the horizon (Sun 3° up) · crosses here, 0.9 s',
  ],
  ['a miss with the Moon just under 5°', { body_alt_deg: 4.96 }, 'at the horizon (Moon 4° up) · centre line 3.2 km NW'],
  ['at 5° the body is clear of the horizon', { body_alt_deg: 5, transit: true, duration_s: 0.87 }, 'transit here, 0.9 s'],
])('%s', (_, extra, want) => {
  expect(transit_line(event(extra))).toBe(want);
});

test('the finer print and the time, to the second', () => {
  expect(transit_details(event())).toBe('strip 4.1 km wide · Moon 41° SE · 612 km away · in shadow: a silhouette');
  expect(transit_details(event({ body: 'sun', sunlit: null }))).toBe('strip 4.1 km wide · Sun 41° SE · 612 km away');
  expect(transit_when_text(event(), W)).toBe('Mon 28 Dec 13:42:21 UTC');
});

test.each([
  [1.2, null],
  [3.0, null],
  [3.42, 'elements 3.4 days old — the line may be off by kilometres'],
  [null, null],
])('elements %s days old: %s', (age, want) => {
  expect(transit_age_warning(age)).toBe(want);
});

test.each([
  ['the Moon with a sunlit satellite', { sunlit: true }, 'bright'],
  ['the Moon with a shadowed one', { sunlit: false }, 'silhouette'],
  ['the Sun, always against the light', { body: 'sun', sunlit: null }, 'silhouette'],
])('%s: %s', (_, extra, want) => {
  expect(satellite_look(event(extra))).toBe(want);
});

describe('the chord', () => {
  const close = (p, q) => {
    expect(p.x).toBeCloseTo(q.x, 6);
    expect(p.y).toBeCloseTo(q.y, 6);
  };

  test('through the centre, moving left: the whole diameter', () => {
    const g = chord_geometry(event({ transit: true, separation_arcmin: 0, path_angle_deg: 270 }));
    close(g.closest, { x: 0, y: 0 });
    close(g.on_disc.from, { x: 1, y: 0 });
    close(g.on_disc.to, { x: -1, y: 0 });
    // The arrow points where it goes: its tip further along than its two barbs.
    expect(g.arrow[0].x).toBeLessThan(g.arrow[1].x);
    expect(g.arrow[0].x).toBeLessThan(g.arrow[2].x);
  });

  test('half a radius above the centre, moving right: shorter, and higher in the picture', () => {
    const g = chord_geometry(event({ transit: true, separation_arcmin: 7.75, offset_angle_deg: 0, path_angle_deg: 90 }));
    close(g.closest, { x: 0, y: -0.5 });
    const half = Math.sqrt(1 - 0.25);
    close(g.on_disc.from, { x: -half, y: -0.5 });
    close(g.on_disc.to, { x: half, y: -0.5 });
  });

  test('a near miss crosses nothing but still shows its path beside the disc', () => {
    const g = chord_geometry(event());
    expect(g.on_disc).toBeNull();
    expect(g.offset).toBeCloseTo(20.1 / 15.5, 6);
    expect(Math.hypot(g.path.from.x - g.path.to.x, g.path.from.y - g.path.to.y)).toBeGreaterThan(1);
    expect(picture_label(event())).toBe("The satellite's path passing beside the Moon's disc");
  });

  test.each([
    ['a transit keeps the usual frame', 3, 1.4],
    ['a near miss widens it to show the path', 20.15, 1.7],
    ['a wide miss widens it further', 85.25, 5.9],
  ])('%s', (_, separation_arcmin, view) => {
    const g = chord_geometry(event({ separation_arcmin }));
    expect(g.view).toBeCloseTo(view, 6);
    expect(Math.abs(g.closest.y)).toBeLessThanOrEqual(g.view);
    // The arrowhead stays inside the picture.
    expect(Math.hypot(g.arrow[0].x, g.arrow[0].y)).toBeLessThan(g.view);
  });

  test('a very wide miss stops widening at the largest frame', () => {
    expect(chord_geometry(event({ separation_arcmin: 310 })).view).toBe(8);
  });

  test('an answer without the angles draws a level path above the centre', () => {
    const g = chord_geometry(event({ offset_angle_deg: undefined, path_angle_deg: undefined, separation_arcmin: 7.75 }));
    close(g.closest, { x: 0, y: -0.5 });
    expect(g.on_disc.to.x).toBeGreaterThan(g.on_disc.from.x);
  });
});

test.each([
  [null, 'all'],
  [0, 'all'],
  [1000, 'all'],
  [1001, 'watched'],
  [6023, 'watched'],
])('a list of %s satellites is searched for transits %s at first', (size, scope) => {
  expect(default_transit_scope(size)).toBe(scope);
});

test.each([
  ['the watched ones of a big list', { satellites: 'watched', searched: 163 }, 6023, 'The satellites you watch and the visual group (163 satellites of 6,023)'],
  ['one watched, size unknown', { satellites: 'watched', searched: 1 }, null, 'The satellites you watch and the visual group (1 satellite)'],
  ['all of a big list', { transits: [] }, 6023, 'All 6,023 satellites'],
  ['all of a small list', { transits: [] }, 160, null],
])('the line above the list: %s', (_, answer, size, text) => {
  expect(scope_text(answer, size, 'en-US')).toBe(text);
});

test.each([
  ['whole', { transits: [transit_event({})] }, null],
  ['cut, with its total', { transits: [transit_event({}), transit_event({})], truncated: true, total: 1870 }, 'first 2 of 1,870 events — narrow the filter'],
  ['cut, no total', { transits: [transit_event({})], truncated: true }, 'first 1 event — narrow the filter'],
])('a cut list says so: %s', (_, answer, text) => {
  expect(transits_cut_text(answer, 'en-US')).toBe(text);
});
