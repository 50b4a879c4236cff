import { afterEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import ObserverPanel from './ObserverPanel.svelte';
import { table_fetch } from '../lib/test_fakes.js';

afterEach(cleanup);

test('ZIP lookup fills the form; the folded summary shows three decimals', async () => {
  const net = table_fetch({ '/zipcodes.json': [200, { 30303: [33.7528, -84.3902] }] });
  render(ObserverPanel, { observer: null });
  expect(screen.getByText('▶')).toBeTruthy();
  const heading = screen.getByRole('button', { name: /Observer Location/ });
  expect(heading.closest('h2')).not.toBeNull();
  expect(heading.getAttribute('aria-expanded')).toBe('false');
  await fireEvent.click(heading);
  expect(heading.getAttribute('aria-expanded')).toBe('true');
  const lookup = /** @type {HTMLButtonElement} */ (screen.getByRole('button', { name: 'Lookup' }));
  const zip = screen.getByPlaceholderText('e.g. 30303');
  expect(zip.getAttribute('maxlength')).toBe('5');
  await fireEvent.input(zip, { target: { value: '3030' } });
  expect(lookup.disabled).toBe(true);
  await fireEvent.input(zip, { target: { value: '30303' } });
  await fireEvent.click(lookup);
  await new Promise((r) => setTimeout(r, 0));
  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Name')).value).toBe('ZIP 30303');
  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Elevation (m)')).value).toBe('0');
  await fireEvent.click(heading);
  expect(screen.getByText('33.753°, -84.390°')).toBeTruthy();
});

test('later observers do not overwrite the fields', async () => {
  const first = { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0.0 };
  table_fetch({});
  const { rerender } = render(ObserverPanel, { observer: first });
  expect(screen.getByText('Home')).toBeTruthy();
  await rerender({ observer: { ...first, name: 'Elsewhere' } });
  expect(screen.getByText('Home')).toBeTruthy();
});
