// The object list when its stars come from the snapshot itself (the sky of another instant)
// rather than from the live star model.
import { afterEach, expect, test } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import VisibleObjects from './VisibleObjects.svelte';

afterEach(cleanup);

const star = (hip, name, mag) => ({ hip, name, mag, altitude_deg: 40, azimuth_deg: 180 });
const sky = {
  observer: { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0 },
  celestials: [],
  satellites: [],
  stars: [star(32349, 'Sirius', -1.46), star(91262, 'Vega', 0.03)],
};
const { stars, ...summary } = sky;
const star_names = () => [...document.querySelectorAll('[data-group=stars] .row .name')].map((n) => n.textContent);

test('a view made while the summary is on screen lists the stars once the full document comes', async () => {
  const view = render(VisibleObjects, { sky: { ...summary, star_count: stars.length }, star_rows: null });
  expect(document.querySelector('[data-group=stars] h3')?.textContent).toBe('Stars (2)');
  expect(star_names()).toEqual([]);
  await view.rerender({ sky });
  expect(star_names()).toEqual(['Sirius', 'Vega']);
});
