import { expect, test } from 'vitest';
import { visible_groups } from './objects.js';

test('waiting: no groups before a snapshot or with every list empty', () => {
  expect(visible_groups(null)).toEqual([]);
  expect(visible_groups({ celestials: [], star_count: 0, satellites: [] })).toEqual([]);
});

test('bodies only: a single group, coloured by body, below-horizon bodies listed', () => {
  const groups = visible_groups({ celestials: [{ body: 'Mars', altitude_deg: -1.3, azimuth_deg: 200 }] });
  expect(groups.map((g) => g.title)).toEqual(['Celestial Bodies']);
  expect(groups[0].rows).toEqual([{ key: 'Mars', name: 'Mars', kind: 'body-mars', position: '-1.3° S' }]);
});

test('the star group is counted; its rows come apart, as a list model', () => {
  expect(visible_groups({ star_count: 4 })).toEqual([{ id: 'stars', title: 'Stars (4)', rows: null }]);
});

test('groups in order, satellites counted and kept apart when names repeat', () => {
  const sat = { name: 'COSMOS 2251 DEB', altitude_deg: 5, azimuth_deg: 90 };
  const groups = visible_groups({ celestials: [{ body: 'Sun', altitude_deg: 3, azimuth_deg: 1 }], satellites: [sat, sat], star_count: 1 });
  expect(groups.map((g) => g.title)).toEqual(['Celestial Bodies', 'Satellites (2)', 'Stars (1)']);
  expect(groups[1].rows.map((r) => r.key)).toEqual(['COSMOS 2251 DEB', 'COSMOS 2251 DEB#2']);
});
