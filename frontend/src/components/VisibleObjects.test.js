// The object list: the bodies and satellites from the snapshot, the stars from their model.
import { afterEach, expect, test } from 'vitest';
import { cleanup, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import VisibleObjects from './VisibleObjects.svelte';
import { ListModel } from '../lib/list_delta.js';
import { SkyFeed } from '../lib/sky_feed.js';

afterEach(cleanup);

const star = (hip, name, mag) => ({ hip, name, mag, altitude_deg: 40, azimuth_deg: 180 });
const names = (group) => [...document.querySelectorAll(`[data-group=${group}] .row .name`)].map((n) => n.textContent);

test('the star rows follow their model; the other groups follow the snapshot', async () => {
  const star_rows = new ListModel();
  let sky = null;
  const feed = new SkyFeed(
    (m) => {
      star_rows.apply(m.rows);
      sky = m.sky;
    },
    () => 0,
  );
  const sat = { name: 'ISS (ZARYA)', altitude_deg: 20, azimuth_deg: 90 };
  feed.stream({ celestials: [], satellites: [sat], stars: [star(91262, 'Vega', 0.03)] });
  const view = render(VisibleObjects, { sky, star_rows });
  expect(document.querySelector('[data-group=stars] h3')?.textContent).toBe('Stars (1)');
  expect(names('stars')).toEqual(['Vega']);
  expect(names('satellites')).toEqual(['ISS (ZARYA)']);

  feed.stream({ celestials: [], satellites: [], stars: [star(32349, 'Sirius', -1.46), star(91262, 'Vega', 0.03)] });
  await view.rerender({ sky });
  await tick();
  expect(document.querySelector('[data-group=stars] h3')?.textContent).toBe('Stars (2)');
  expect(names('stars')).toEqual(['Sirius', 'Vega']);
  expect(document.querySelector('[data-group=satellites]')).toBeNull();
});
