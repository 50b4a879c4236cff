import { afterEach, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import PlaceField from './PlaceField.svelte';
import { table_fetch } from '../lib/test_fakes.js';

afterEach(cleanup);

const LONDON = {
  name: 'London',
  region: 'ENG',
  country: 'GB',
  latitude_deg: 51.50853,
  longitude_deg: -0.12574,
  elevation_m: 25.0,
  time_zone: 'Europe/London',
  population: 8961989,
  region_name: 'England',
};
const LONDON_CA = { ...LONDON, region: '08', region_name: 'Ontario', country: 'CA', time_zone: 'America/Toronto', population: 346765 };

const settle = () => new Promise((r) => setTimeout(r, 5));

test('a combobox whose listbox follows the keys; Enter chooses', async () => {
  const net = table_fetch(() => [200, [LONDON, LONDON_CA]]);
  const onchoose = vi.fn();
  render(PlaceField, { delay_ms: 0, onchoose });
  const box = screen.getByRole('combobox', { name: 'Place' });
  expect(box.getAttribute('aria-expanded')).toBe('false');
  await fireEvent.input(box, { target: { value: 'lond' } });
  await settle();
  expect(net.calls[0].url).toBe('/api/v1/places?q=lond&limit=8');
  expect(box.getAttribute('aria-expanded')).toBe('true');
  const options = screen.getAllByRole('option');
  expect(options.map((o) => o.textContent.trim())).toEqual(['London, England, GB', 'London, Ontario, CA']);
  await fireEvent.keyDown(box, { key: 'ArrowDown' });
  expect(box.getAttribute('aria-activedescendant')).toBe(options[0].id);
  expect(options[0].getAttribute('aria-selected')).toBe('true');
  await fireEvent.keyDown(box, { key: 'Enter' });
  expect(onchoose).toHaveBeenCalledWith(LONDON);
  // The field keeps the line that was chosen, region and all.
  expect(/** @type {HTMLInputElement} */ (box).value).toBe('London, England, GB');
  expect(box.getAttribute('aria-expanded')).toBe('false');
});

test('Escape closes the list; a click on an option chooses it', async () => {
  const onchoose = vi.fn();
  table_fetch(() => [200, [LONDON, LONDON_CA]]);
  render(PlaceField, { delay_ms: 0, onchoose });
  const box = screen.getByRole('combobox', { name: 'Place' });
  await fireEvent.input(box, { target: { value: 'london' } });
  await settle();
  await fireEvent.keyDown(box, { key: 'Escape' });
  expect(box.getAttribute('aria-expanded')).toBe('false');
  expect(onchoose).not.toHaveBeenCalled();
  await fireEvent.keyDown(box, { key: 'ArrowDown' });
  await fireEvent.mouseDown(screen.getAllByRole('option')[1]);
  expect(onchoose).toHaveBeenCalledWith(LONDON_CA);
});
