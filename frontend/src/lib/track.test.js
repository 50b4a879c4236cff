import { describe, expect, test } from 'vitest';
import { lit_pieces, track_geometry, track_runs } from './track.js';
import { CX, CY, HORIZON_R } from './projection.js';

const radius = (p) => Math.hypot(p.x - CX, p.y - CY);
// Times written in a fixed locale and zone, so the expectations can be spelled out.
const W = { locale: 'en-GB', zone: 'UTC' };
const hm = (utc) => utc.slice(11, 16);

// A pass rising in the west-north-west, peaking high in the north, setting in the east;
// sunlit until it enters the shadow just after the peak. The first and last samples sit a
// little below the horizon, as 10-s samples around a refined rise and set do.
const sighting = {
  rise_utc: '2026-12-16T23:01:00Z',
  peak_utc: '2026-12-16T23:01:20Z',
  set_utc: '2026-12-16T23:01:41Z',
  track: [
    [0, -0.4, 290, true],
    [10, 20, 320, true],
    [20, 60, 0, true],
    [30, 20, 60, false],
    [40, 2, 85, false],
    [41, -0.2, 88, false],
  ],
};

describe('track_runs', () => {
  test('ends below the horizon are cut where the samples cross it', () => {
    const [run] = track_runs(sighting.track);
    expect(run[0].alt).toBe(0);
    expect(run[0].t).toBeCloseTo(10 * (0.4 / 20.4), 9);
    expect(run[0].az).toBeCloseTo(290 + 30 * (0.4 / 20.4), 9);
    expect(run.at(-1).alt).toBe(0);
    expect(run.at(-1).az).toBeCloseTo(85 + 3 * (2 / 2.2), 9);
    expect(run.map((p) => p.lit)).toEqual([true, true, true, false, false, false]);
  });

  test('a horizon crossing across north takes the short way round', () => {
    const [run] = track_runs([
      [0, -1, 350, true],
      [10, 1, 10, true],
    ]);
    expect(run[0].az).toBeCloseTo(0, 9);
  });

  test('a dip below the horizon starts a new run; unusable samples are skipped', () => {
    const runs = track_runs([[0, 5, 10, true], [10, -5, 20, true], null, [15, 'x', 0, true], [20, 5, 30, true]]);
    expect(runs).toHaveLength(2);
    expect(runs[0].at(-1)).toMatchObject({ alt: 0, az: 15 });
    expect(runs[1][0]).toMatchObject({ alt: 0, az: 25 });
    expect(track_runs(undefined)).toEqual([]);
  });
});

describe('lit_pieces', () => {
  const pt = (x, lit) => ({ x, y: 0, lit });
  test.each([
    ['all lit', [pt(0, true), pt(1, true), pt(2, true)], [[true, 'M0.0 0.0 L1.0 0.0 L2.0 0.0']]],
    [
      'lit then shadow: the shadow piece starts at the last lit point',
      [pt(0, true), pt(1, true), pt(2, false), pt(3, false)],
      [
        [true, 'M0.0 0.0 L1.0 0.0'],
        [false, 'M1.0 0.0 L2.0 0.0 L3.0 0.0'],
      ],
    ],
    ['a shadow start with a single point still joins the lit rest', [pt(0, false), pt(1, true), pt(2, true)], [[true, 'M0.0 0.0 L1.0 0.0 L2.0 0.0']]],
  ])('%s', (_, points, want) => {
    expect(lit_pieces(points).map((p) => [p.lit, p.d])).toEqual(want);
  });
});

describe('track_geometry', () => {
  const g = track_geometry(sighting, W);

  test('rise and set marks sit on the horizon with their local times; the peak at the highest point', () => {
    const [rise, peak, set] = g.marks;
    expect(radius(rise)).toBeCloseTo(HORIZON_R, 6);
    expect(radius(set)).toBeCloseTo(HORIZON_R, 6);
    expect(radius(peak)).toBeCloseTo(HORIZON_R * (1 - 60 / 90), 6);
    expect(peak.x).toBeCloseTo(CX, 6); // due north, straight above the centre
    expect(g.marks.map((m) => [m.kind, m.label])).toEqual([
      ['rise', hm(sighting.rise_utc)],
      ['peak', hm(sighting.peak_utc)],
      ['set', hm(sighting.set_utc)],
    ]);
  });

  test('solid while sunlit, then dashed in the shadow', () => {
    expect(g.pieces.map((p) => p.lit)).toEqual([true, false]);
    expect(g.pieces[0].d.startsWith('M')).toBe(true);
  });

  test('the arrow points the way the satellite moves, between the peak and the set', () => {
    const [tip, left, right] = g.arrow.points.split(' ').map((xy) => xy.split(',').map(Number));
    const base = [(left[0] + right[0]) / 2, (left[1] + right[1]) / 2];
    // From north towards east: the tip lies clockwise of the base (larger x, then larger y).
    expect(tip[0]).toBeGreaterThan(base[0]);
    expect(Math.hypot(g.arrow.x - CX, g.arrow.y - CY)).toBeLessThan(HORIZON_R);
    expect(g.arrow.x).toBeGreaterThan(CX);
  });

  test('nothing to draw without two points above the horizon', () => {
    expect(track_geometry(null)).toBeNull();
    expect(track_geometry({ ...sighting, track: [[0, 10, 0, true]] })).toBeNull();
    expect(
      track_geometry({
        ...sighting,
        track: [
          [0, -3, 0, true],
          [10, -1, 10, true],
        ],
      }),
    ).toBeNull();
  });
});
