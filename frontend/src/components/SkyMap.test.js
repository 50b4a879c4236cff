import { afterEach, expect, test } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import SkyMap from './SkyMap.svelte';
import { ListModel } from '../lib/list_delta.js';
import { SkyFeed } from '../lib/sky_feed.js';

afterEach(cleanup);

const star = (hip, altitude_deg, azimuth_deg) => ({ hip, name: null, mag: 2, altitude_deg, azimuth_deg });

test('before a snapshot only the grid is drawn', () => {
  const { container } = render(SkyMap, { sky: null });
  const svg = container.querySelector('svg.skymap');
  expect(svg.getAttribute('aria-label')).toBe('local sky map');
  expect(svg.getAttribute('viewBox')).toBe('0 0 720 720');
  expect(svg.querySelectorAll('.stars circle, .satellites g, .bodies g')).toHaveLength(0);
  expect([...svg.querySelectorAll('text.compass')].map((t) => t.textContent)).toEqual(['N', 'E', 'S', 'W']);
});

test('a new snapshot moves existing marks instead of rebuilding them', async () => {
  const star_marks = new ListModel();
  const feed = new SkyFeed((m) => star_marks.apply(m.marks), () => 0);
  feed.stream({ stars: [star(1, 90, 0), star(2, 0, 90)] });
  const { container } = render(SkyMap, { sky: null, star_marks });
  const first = container.querySelector('[data-key="1"]');
  expect(first.getAttribute('cx')).toBe('360');
  feed.stream({ stars: [star(1, 0, 180), star(3, 10, 10), star(2, 0, 90)] });
  const moved = container.querySelector('[data-key="1"]');
  expect(moved).toBe(first);
  expect(Number(moved.getAttribute('cy'))).toBeCloseTo(680, 6);
  expect([...container.querySelectorAll('.stars circle')].map((c) => c.dataset.key)).toEqual(['1', '3', '2']);
  feed.stream({ stars: [star(3, 10, 10)] });
  expect([...container.querySelectorAll('.stars circle')].map((c) => c.dataset.key)).toEqual(['3']);
});

test('satellites that share a name are all drawn with their labels; bodies below the horizon are not', () => {
  const sat = { name: 'STARLINK-1', altitude_deg: 30, azimuth_deg: 45 };
  const { container } = render(SkyMap, {
    sky: {
      satellites: [sat, { ...sat, azimuth_deg: 50 }],
      celestials: [
        { body: 'Moon', altitude_deg: 45, azimuth_deg: 180 },
        { body: 'Sun', altitude_deg: -1, azimuth_deg: 90 },
      ],
    },
  });
  expect([...container.querySelectorAll('.satellite text')].map((t) => t.textContent)).toEqual(['STARLINK-1', 'STARLINK-1']);
  const bodies = container.querySelectorAll('.body');
  expect(bodies).toHaveLength(1);
  const moon = bodies[0].querySelector('circle');
  expect([moon.getAttribute('cx'), moon.getAttribute('cy'), moon.getAttribute('r'), moon.getAttribute('fill')]).toEqual(['360', '520', '8', '#e9e9e9']);
});
