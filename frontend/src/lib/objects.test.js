import { expect, test } from 'vitest';
import { visible_groups } from './objects.js';

const star = (hip, mag, name = null) => ({ hip, name, mag, altitude_deg: 10, azimuth_deg: 0 });

test('waiting: no groups before a snapshot or with every list empty', () => {
  expect(visible_groups(null)).toEqual([]);
  expect(visible_groups({ celestials: [], stars: [], satellites: [] })).toEqual([]);
});

test('bodies only: a single group, coloured by body, below-horizon bodies listed', () => {
  const groups = visible_groups({ celestials: [{ body: 'Mars', altitude_deg: -1.3, azimuth_deg: 200 }] });
  expect(groups.map((g) => g.title)).toEqual(['Celestial Bodies']);
  expect(groups[0].rows).toEqual([{ key: 'Mars', name: 'Mars', kind: 'body-mars', position: '-1.3° S' }]);
});

test('stars brightest first, ties keep snapshot order, unnamed by catalogue number', () => {
  const groups = visible_groups({ stars: [star(1, 1.2, 'A'), star(2, -0.7, 'B'), star(3, 0.0), star(4, 1.2, 'D')] });
  expect(groups[0].title).toBe('Stars (4)');
  expect(groups[0].rows.map((r) => r.name)).toEqual(['B', 'HIP 3', 'A', 'D']);
});

test('groups in order, satellites counted and kept apart when names repeat', () => {
  const sat = { name: 'COSMOS 2251 DEB', altitude_deg: 5, azimuth_deg: 90 };
  const groups = visible_groups({ celestials: [{ body: 'Sun', altitude_deg: 3, azimuth_deg: 1 }], satellites: [sat, sat], stars: [star(9, 2)] });
  expect(groups.map((g) => g.title)).toEqual(['Celestial Bodies', 'Satellites (2)', 'Stars (1)']);
  expect(groups[1].rows.map((r) => r.key)).toEqual(['COSMOS 2251 DEB', 'COSMOS 2251 DEB#2']);
});
