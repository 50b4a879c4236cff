import { describe, expect, test } from 'vitest';
import {
  body_style,
  chart_grid,
  constellation_marks,
  find_object,
  first_mark,
  nearest_mark,
  walk_order,
  walk_step,
  project_alt_az,
  sky_marks,
  star_opacity,
  star_radius,
  unique_keys,
} from './projection.js';

describe('project_alt_az', () => {
  test.each([
    // altitude, azimuth, x, y
    [90, 0, 360, 360],
    [90, 237, 360, 360],
    [0, 0, 360, 40],
    [0, 90, 680, 360],
    [0, 180, 360, 680],
    [0, 270, 40, 360],
    [45, 180, 360, 520],
  ])('alt %d az %d → (%d, %d)', (alt, az, x, y) => {
    const p = project_alt_az(alt, az);
    expect(p.x).toBeCloseTo(x, 9);
    expect(p.y).toBeCloseTo(y, 9);
  });

  test.each([-1, -0.0001, NaN])('altitude %d is not drawn', (alt) => {
    expect(project_alt_az(alt, 10)).toBeNull();
  });
});

test.each([
  // magnitude, radius, opacity
  [-3, 3, 1],
  [-1.5, 3, 1],
  [2, 1.75, 0.75],
  [5.5, 0.5, 0.5],
  [8, 0.5, 0.5],
])('star of magnitude %d: radius %d, opacity %d', (mag, r, o) => {
  expect(star_radius(mag)).toBeCloseTo(r, 12);
  expect(star_opacity(mag)).toBeCloseTo(o, 12);
});

test('bodies have their colour classes and sizes, unknown names fall back to the "other" colour', () => {
  expect(body_style('Moon')).toEqual({ tone: 'body-moon', radius: 8 });
  expect(body_style('Mars')).toEqual({ tone: 'body-mars', radius: 5 });
  expect(body_style('Pluto')).toEqual({ tone: 'body-other', radius: 5 });
  expect(body_style('toString')).toEqual({ tone: 'body-other', radius: 5 });
});

test('grid: rings at 0/30/60 with labels, spokes end on the horizon, letters placed', () => {
  const { rings, spokes, letters } = chart_grid();
  expect(rings.map((r) => r.r.toFixed(2))).toEqual(['320.00', '213.33', '106.67']);
  expect(rings[1]).toMatchObject({ label: '30°', label_y: 364 });
  expect(rings[1].label_x).toBeCloseTo(360 + 213.333 + 4, 2);
  expect(spokes).toHaveLength(8);
  expect(spokes[2].x).toBeCloseTo(680, 9);
  expect(letters).toEqual([
    { text: 'N', x: 360, y: 30 },
    { text: 'E', x: 696, y: 365 },
    { text: 'S', x: 360, y: 702 },
    { text: 'W', x: 24, y: 365 },
  ]);
});

test('unique_keys keeps the first key and numbers the repeats', () => {
  const items = [{ n: 'STARLINK' }, { n: 'ISS' }, { n: 'STARLINK' }, { n: 'STARLINK' }];
  expect(unique_keys(items, (i) => i.n)).toEqual(['STARLINK', 'ISS', 'STARLINK#2', 'STARLINK#3']);
});

describe('sky_marks', () => {
  test('nothing to draw without a snapshot or with missing lists', () => {
    expect(sky_marks(null)).toEqual({ stars: [], satellites: [], bodies: [] });
    expect(sky_marks({ stars: [] })).toEqual({ stars: [], satellites: [], bodies: [] });
  });

  test('a body just below the horizon is left off the map; label sits beside the mark', () => {
    const { bodies } = sky_marks({
      celestials: [
        { body: 'Sun', altitude_deg: -1, azimuth_deg: 100 },
        { body: 'Venus', altitude_deg: 0, azimuth_deg: 90 },
      ],
    });
    expect(bodies).toHaveLength(1);
    expect(bodies[0]).toMatchObject({ name: 'Venus', r: 5, tone: 'body-venus' });
    expect(bodies[0].label_x).toBeCloseTo(680 + 5 + 3, 9);
    expect(bodies[0].label_y).toBeCloseTo(363, 9);
  });

  test('satellites sharing a name are all drawn, under distinct keys', () => {
    const { satellites } = sky_marks({
      satellites: [
        { name: 'OBJECT A', altitude_deg: 10, azimuth_deg: 10 },
        { name: 'OBJECT A', altitude_deg: 20, azimuth_deg: 20 },
      ],
    });
    expect(satellites.map((s) => s.key)).toEqual(['OBJECT A', 'OBJECT A#2']);
    expect(satellites.map((s) => s.name)).toEqual(['OBJECT A', 'OBJECT A']);
  });

  test('stars are keyed by hip and sized by magnitude', () => {
    const { stars } = sky_marks({ stars: [{ hip: 32349, name: 'Sirius', mag: -1.46, altitude_deg: 90, azimuth_deg: 0 }] });
    expect(stars[0]).toMatchObject({ key: 32349, x: 360, y: 360 });
    expect(stars[0].r).toBeCloseTo(star_radius(-1.46), 12);
  });
});

describe('finding marks', () => {
  // A small sky: a cross of stars around the zenith, a planet on top of one star.
  const marks = {
    stars: [
      { key: 1, x: 360, y: 360, r: 1 },
      { key: 2, x: 400, y: 360, r: 2.5 },
      { key: 3, x: 360, y: 300, r: 1 },
      { key: 4, x: 300, y: 380, r: 1 },
      { key: 5, x: 420, y: 200, r: 1 },
    ],
    satellites: [{ key: 'ISS', x: 360, y: 420 }],
    bodies: [{ key: 'Mars', x: 400, y: 360 }],
  };
  const at = (kind, key) => expect.objectContaining({ kind, key });

  test.each([
    ['on a star', 361, 361, 5, at('star', 1)],
    ['between two, the nearer', 375, 360, 30, at('star', 1)],
    ['a planet over a star wins', 400, 360, 5, at('body', 'Mars')],
    ['a satellite', 362, 418, 5, at('satellite', 'ISS')],
    ['nothing within reach', 200, 600, 10, null],
  ])('nearest mark: %s', (_, x, y, reach, expected) => {
    expect(nearest_mark(marks, x, y, reach)).toEqual(expected);
  });

  test('the keyboard walks the bodies, the satellites, then the stars brightest first; it stops at both ends', () => {
    const order = walk_order(marks, [3, 99, 1, 4, 2]);
    expect(order.map((m) => `${m.kind}:${m.key}`)).toEqual(['body:Mars', 'satellite:ISS', 'star:3', 'star:1', 'star:4', 'star:2']);
    expect(walk_step(order, null, 1)).toEqual(at('body', 'Mars'));
    expect(walk_step(order, { kind: 'satellite', key: 'ISS' }, 1)).toEqual(at('star', 3));
    expect(walk_step(order, { kind: 'star', key: '1' }, -1)).toEqual(at('star', 3));
    expect(walk_step(order, { kind: 'star', key: 2 }, 1)).toEqual(at('star', 2));
    expect(walk_step(order, { kind: 'body', key: 'Mars' }, -1)).toEqual(at('body', 'Mars'));
  });

  test('the keyboard starts at a body, else a satellite, else the brightest star', () => {
    expect(first_mark(marks)).toEqual(at('body', 'Mars'));
    expect(first_mark({ ...marks, bodies: [] })).toEqual(at('satellite', 'ISS'));
    expect(first_mark({ ...marks, bodies: [], satellites: [] })).toEqual(at('star', 2));
    expect(first_mark({ stars: [], satellites: [], bodies: [] })).toBeNull();
  });

  test('find_object maps a mark or row key back to its snapshot entry, repeats included', () => {
    const sky = {
      stars: [{ hip: 7, mag: 1 }],
      satellites: [
        { name: 'OBJECT A', altitude_deg: 10 },
        { name: 'OBJECT A', altitude_deg: 20 },
      ],
      celestials: [{ body: 'Moon' }],
    };
    expect(find_object(sky, 'star', '7')).toBe(sky.stars[0]);
    expect(find_object(sky, 'satellite', 'OBJECT A#2')).toBe(sky.satellites[1]);
    expect(find_object(sky, 'body', 'Moon')).toBe(sky.celestials[0]);
    expect(find_object(sky, 'body', 'Sun')).toBeNull();
    expect(find_object(null, 'star', 7)).toBeNull();
  });
});

test('constellation figures: segments and names above the horizon are projected, the rest left out', () => {
  const end = (altitude_deg, azimuth_deg) => ({ altitude_deg, azimuth_deg });
  const figures = constellation_marks({
    lines: [[90, 0, 0, 90], [10, 0, -5, 0], 'not a line'],
    names: [
      { name: 'Orion', ...end(45, 180) },
      { name: 'Crux', ...end(-30, 180) },
    ],
  });
  expect(figures.lines).toHaveLength(1);
  expect(figures.lines[0]).toMatchObject({ x1: 360, y1: 360 });
  expect(figures.lines[0].x2).toBeCloseTo(680, 9);
  expect(figures.names).toEqual([{ name: 'Orion', x: expect.closeTo(360, 9), y: expect.closeTo(520, 9) }]);
  expect(constellation_marks(null)).toEqual({ lines: [], names: [] });
  expect(constellation_marks({ lines: {}, names: 'x' })).toEqual({ lines: [], names: [] });
});
