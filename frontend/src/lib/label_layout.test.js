import { describe, expect, test } from 'vitest';
import { BODY_ORDER, COMPASS_SIZE, SATELLITE_ORDER, estimate_width, fixed_text_boxes, map_labels, place_labels, text_box } from './label_layout.js';
import { BACKGROUND_R, CX, CY, chart_grid, project_alt_az, sky_marks } from './projection.js';

const overlap = (a, b) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
const inside = (b) =>
  [
    [b.x0, b.y0],
    [b.x1, b.y0],
    [b.x0, b.y1],
    [b.x1, b.y1],
  ].every(([x, y]) => (x - CX) ** 2 + (y - CY) ** 2 <= BACKGROUND_R ** 2);

/** The drawn labels' boxes of map_labels, with their names. */
function drawn_boxes(marks, placed) {
  const out = [];
  for (const b of marks.bodies) {
    const p = placed.bodies.get(b.key);
    if (p) out.push({ name: b.name, box: text_box(p.x, p.y, estimate_width(b.name, 11, true), 11, p.anchor) });
  }
  for (const s of marks.satellites) {
    const p = placed.satellites.get(s.key);
    if (p) out.push({ name: s.name, box: text_box(p.x, p.y, estimate_width(s.name, 9), 9, p.anchor) });
  }
  return out;
}

function expect_apart(boxes) {
  for (let i = 0; i < boxes.length; i++) {
    expect(inside(boxes[i].box), `${boxes[i].name} inside the map`).toBe(true);
    for (let j = i + 1; j < boxes.length; j++) expect(overlap(boxes[i].box, boxes[j].box), `${boxes[i].name} / ${boxes[j].name}`).toBe(false);
  }
}

const sky = (celestials, satellites = []) => sky_marks({ celestials, satellites, stars: [] });

test('a label with room keeps the place the map always gave it', () => {
  const marks = sky([{ body: 'Moon', altitude_deg: 45, azimuth_deg: 180 }], [{ name: 'ISS (ZARYA)', altitude_deg: 40, azimuth_deg: 300 }]);
  const placed = map_labels(marks);
  const moon = marks.bodies[0];
  const iss = marks.satellites[0];
  expect(placed.bodies.get('Moon')).toMatchObject({ x: moon.x + 8 + 3, y: moon.y + 3, anchor: 'start' });
  expect(placed.satellites.get('ISS (ZARYA)')).toMatchObject({ x: iss.x + 5, y: iss.y - 5, anchor: 'start' });
});

test.each([
  // Mercury a degree or two from the Sun, on each side of it
  ['east, level', 20, 181.5],
  ['west, level', 20, 178.5],
  ['above', 21.5, 180],
  ['below, right', 18.8, 181],
])("Mercury beside the Sun (%s): both labels drawn, neither under the other or the Sun's disc", (_, alt, az) => {
  const marks = sky([
    { body: 'Sun', altitude_deg: 20, azimuth_deg: 180 },
    { body: 'Mercury', altitude_deg: alt, azimuth_deg: az },
  ]);
  const placed = map_labels(marks);
  expect([...placed.bodies.keys()].sort()).toEqual(['Mercury', 'Sun']);
  const boxes = drawn_boxes(marks, placed);
  expect_apart(boxes);
  const sun = marks.bodies.find((b) => b.name === 'Sun');
  const disc = { x0: sun.x - sun.r, y0: sun.y - sun.r, x1: sun.x + sun.r, y1: sun.y + sun.r };
  expect(overlap(boxes.find((b) => b.name === 'Mercury').box, disc)).toBe(false);
});

test.each([
  ['east', 90],
  ['north-east', 60],
  ['south', 180],
  ['west', 270],
])('a satellite low in the %s has its label inside the map', (_, az) => {
  const marks = sky([], [{ name: 'STARLINK-1017', altitude_deg: 1, azimuth_deg: az }]);
  const placed = map_labels(marks);
  expect(placed.satellites.size).toBe(1);
  expect_apart(drawn_boxes(marks, placed));
});

test('270 satellites up: no two labels touch, the highest keep theirs, the rest go without', () => {
  const satellites = [];
  for (let i = 0; i < 270; i++) satellites.push({ name: `STARLINK-${1000 + i}`, altitude_deg: 20 + ((i * 7) % 60), azimuth_deg: (i * 37) % 360 });
  const marks = sky([{ body: 'Moon', altitude_deg: 50, azimuth_deg: 100 }], satellites);
  const placed = map_labels(marks);
  const boxes = drawn_boxes(marks, placed);
  expect_apart(boxes);
  expect(placed.bodies.has('Moon')).toBe(true);
  expect(placed.satellites.size).toBeGreaterThan(20);
  expect(placed.satellites.size).toBeLessThan(270);
  // The satellite nearest the zenith is placed first, so it is never the one left out.
  const highest = marks.satellites.reduce((a, b) => ((a.x - CX) ** 2 + (a.y - CY) ** 2 <= (b.x - CX) ** 2 + (b.y - CY) ** 2 ? a : b));
  expect(placed.satellites.has(highest.key)).toBe(true);
});

test('a label keeps its last place while it is free, rather than going back to the first', () => {
  const labels = [
    { key: 'a', text: 'AAAA', x: 300, y: 300, r: 2.5, size: 9, gap: 5, order: SATELLITE_ORDER },
    { key: 'b', text: 'BBBB', x: 300, y: 290, r: 2.5, size: 9, gap: 5, order: SATELLITE_ORDER },
  ];
  const disc = { cx: CX, cy: CY, r: BACKGROUND_R };
  const first = place_labels(labels, { disc });
  expect(first.get('a').place).toBe('ne');
  expect(first.get('b').place).not.toBe('ne');
  // b moves away, where every place is free: it keeps the one it had.
  const second = place_labels([labels[0], { ...labels[1], x: 400, y: 200 }], { disc, previous: first });
  expect(second.get('a').place).toBe('ne');
  expect(second.get('b').place).toBe(first.get('b').place);
  expect(place_labels([labels[0], { ...labels[1], x: 400, y: 200 }], { disc }).get('b').place).toBe('ne');
});

describe("the chart's own texts", () => {
  test.each([false, true])('the 0° ring label clears the compass letters (mirrored: %s)', (mirrored) => {
    const grid = chart_grid(mirrored);
    const letters = grid.letters.map((l) => ({ name: l.text, box: text_box(l.x, l.y, estimate_width(l.text, COMPASS_SIZE, true), COMPASS_SIZE, 'middle') }));
    const rings = grid.rings.map((r) => ({ name: r.label, box: text_box(r.label_x, r.label_y, estimate_width(r.label, 10), 10, 'start') }));
    for (const ring of rings) for (const letter of letters) expect(overlap(ring.box, letter.box), `${ring.name} / ${letter.name}`).toBe(false);
  });

  test('a satellite label never covers them, mirrored or not', () => {
    // Just inside the horizon beside the east letter and the 0° label.
    const marks = sky([], [{ name: 'NOAA 19', altitude_deg: 0.5, azimuth_deg: 88 }]);
    for (const mirrored of [false, true]) {
      const placed = map_labels(marks, { mirrored });
      const p = placed.satellites.get('NOAA 19');
      expect(p).toBeTruthy();
      const box = text_box(p.x, p.y, estimate_width('NOAA 19', 9), 9, p.anchor);
      for (const fixed of fixed_text_boxes(chart_grid(mirrored), mirrored)) expect(overlap(box, fixed)).toBe(false);
    }
  });
});

test('a label with no free place is left out, never drawn over another', () => {
  // Four bodies packed around a fifth: the last one placed may find no room.
  const at = project_alt_az(40, 0);
  const labels = [];
  for (let i = 0; i < 12; i++)
    labels.push({ key: i, text: 'Jupiter', x: at.x + (i % 3) * 4, y: at.y + Math.floor(i / 3) * 4, r: 5, size: 11, bold: true, gap: 8, order: BODY_ORDER });
  const placed = place_labels(labels, { disc: { cx: CX, cy: CY, r: BACKGROUND_R } });
  expect(placed.size).toBeLessThan(12);
  const boxes = [...placed.values()].map((p) => text_box(p.x, p.y, estimate_width('Jupiter', 11, true), 11, p.anchor));
  for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) expect(overlap(boxes[i], boxes[j])).toBe(false);
});
