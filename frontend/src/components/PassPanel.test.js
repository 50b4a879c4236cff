import { afterEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import PassPanel from './PassPanel.svelte';
import { table_fetch } from '../lib/test_fakes.js';

afterEach(cleanup);

const seen = {
  visible: false,
  visible_start_utc: null,
  visible_end_utc: null,
  visible_peak_alt_deg: null,
  brightest_magnitude: null,
  sun_alt_deg: 20.0,
  track: [],
};
const answer = {
  days: 14.0,
  element_age_days: 1.0,
  epoch_utc: '2025-01-05T12:00:00Z',
  min_alt_deg: 10.0,
  name: 'ISS (ZARYA)',
  norad_id: 25544,
  observer: 'Atlanta, GA',
  sightings: [
    {
      duration_s: 305.0,
      peak_alt_deg: 60.0,
      peak_dir: 'S',
      peak_utc: '2025-01-06T19:45:00Z',
      rise_dir: 'SW',
      rise_utc: '2025-01-06T19:42:10Z',
      set_dir: 'E',
      set_utc: '2025-01-06T19:47:15Z',
      ...seen,
    },
    {
      duration_s: 59.0,
      peak_alt_deg: 29.9,
      peak_dir: 'N',
      peak_utc: '2025-01-07T19:45:00Z',
      rise_dir: 'NW',
      rise_utc: '2025-01-07T19:42:10Z',
      set_dir: 'NE',
      set_utc: '2025-01-07T19:43:09Z',
      ...seen,
    },
  ],
};

async function mount_panel(sky = null) {
  const net = table_fetch((url) => (url === '/api/v1/satellites' ? [503, ''] : [200, answer]));
  render(PassPanel, { sky });
  await new Promise((r) => setTimeout(r, 0));
  return net;
}

test('before any snapshot the panel asks once, for the sightings of ISS, and shows the passes', async () => {
  const net = await mount_panel();
  expect(net.calls.map((c) => c.url).filter((u) => u !== '/api/v1/tle/status')).toEqual(['/api/v1/sightings/ISS?days=14&min_alt=10']);
  expect(screen.getByRole('heading', { name: 'ISS (ZARYA) Passes' })).toBeTruthy();
  expect(screen.getByText('2 passes above 10°')).toBeTruthy();
  const peaks = [...document.querySelectorAll('.peak')];
  expect(peaks.map((p) => [p.textContent, p.className.replace(/\s*svelte-\S+/g, '').trim()])).toEqual([
    ['60°', 'peak bright'],
    ['29.9°', 'peak'],
  ]);
  expect(document.querySelector('.dirs').textContent).toBe('SW → 60° S → E');
  expect([...document.querySelectorAll('.duration')].map((d) => d.textContent)).toEqual(['5m05s', '0m59s']);
  // Each row offers its pass as a calendar file, asked for the satellite by number as the list
  // was, the pass picked by its set; the link sits beside the row's button, not inside it.
  const links = screen.getAllByRole('link', { name: /^Add to calendar: ISS \(ZARYA\), / });
  expect(links.map((a) => a.getAttribute('href'))).toEqual([
    '/api/v1/sightings/25544.ics?days=14&min_alt=10&at=2025-01-06T19%3A47%3A15Z',
    `/api/v1/sightings/25544.ics?days=14&min_alt=10&at=${encodeURIComponent(answer.sightings[1].set_utc)}`,
  ]);
  expect(links.every((a) => a.hasAttribute('download') && a.closest('[role="button"]') === null)).toBe(true);
});

test('the picker: one search box over the satellites up until the element list comes', async () => {
  await mount_panel({ satellites: [{ name: 'SL-14' }, { name: 'SL-16' }, { name: 'ISS (ZARYA)' }] });
  await fireEvent.click(screen.getByRole('button', { name: 'ISS (ZARYA) Passes' }));
  const search = screen.getByPlaceholderText('Search satellite...');
  expect(screen.getAllByRole('textbox')).toHaveLength(1);
  expect(screen.queryByText(/substring/)).toBeNull();
  await fireEvent.input(search, { target: { value: 'sl-1' } });
  expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['SL-14', 'SL-16']);
  await fireEvent.input(search, { target: { value: 'nothing-like-this' } });
  expect(screen.getByText('No matches')).toBeTruthy();
});
