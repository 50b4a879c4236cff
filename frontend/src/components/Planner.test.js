// The planner through the page: the pass panel's visible passes, choosing one, the sky at
// its peak with the banner, and the way back to the live sky.
import { afterEach, beforeEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import SkyPage from './SkyPage.svelte';
import PassPanel from './PassPanel.svelte';
import { FakeEventSource, stub_event_source, table_fetch } from '../lib/test_fakes.js';
import { sky_at_url } from '../lib/api.js';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

// Two passes from a couple of hours from now; the first one visible.
const base = Math.floor(Date.now() / 1000) * 1000 + 2 * 3600e3;
const utc = (offset_s) => new Date(base + offset_s * 1000).toISOString().replace('.000Z', 'Z');
const pass = (start_s, peak_alt) => ({
  duration_s: 300.0,
  peak_alt_deg: peak_alt,
  peak_dir: 'N',
  peak_utc: utc(start_s + 150),
  rise_dir: 'W',
  rise_utc: utc(start_s),
  set_dir: 'E',
  set_utc: utc(start_s + 300),
});
const passes = [pass(0, 60.0), pass(86400, 30.0)];
const track = [
  [0, 0, 270, true],
  [150, 60, 0, true],
  [250, 20, 80, false],
  [300, 0, 90, false],
];
const sightings = {
  name: 'ISS (ZARYA)',
  norad_id: 25544,
  element_age_days: 9.4,
  min_alt_deg: 10.0,
  sightings: [
    {
      ...passes[0],
      visible: true,
      visible_start_utc: utc(10),
      visible_end_utc: utc(200),
      visible_peak_alt_deg: 60.0,
      brightest_magnitude: -3.1,
      sun_alt_deg: -8.0,
      track,
    },
    {
      ...passes[1],
      visible: false,
      visible_start_utc: null,
      visible_end_utc: null,
      visible_peak_alt_deg: null,
      brightest_magnitude: null,
      sun_alt_deg: 20.0,
      track,
    },
  ],
};
const home = { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0.0 };
const sky = (sun_az, stamp) => ({
  observer: home,
  timestamp_utc: stamp,
  celestials: [{ body: 'Sun', altitude_deg: 30, azimuth_deg: sun_az }],
  stars: [],
  satellites: [],
  tle_count: 1,
});

function network() {
  const table = {
    '/api/v1/sky': [503, ''],
    '/api/v1/observer': [200, home],
    '/api/v1/health': [200, {}],
    '/api/v1/sightings/ISS?days=14&min_alt=10': [200, sightings],
  };
  // Any other instant: the Sun in the south.
  return table_fetch((url) => table[url] ?? (url.startsWith('/api/v1/sky/at?') ? [200, sky(180, 'at')] : undefined));
}
const settle = async () => {
  for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
  await tick();
};
const sun = () => document.querySelector('.bodies [data-key="Sun"] circle');

test('pass panel: badges in the full list, the visible-only switch remembered, Enter chooses a pass', async () => {
  const net = network();
  const chosen = [];
  render(PassPanel, { sky: null, onselectpass: (s) => chosen.push(s) });
  await settle();
  expect(net.calls.map((c) => c.url).filter((u) => u !== '/api/v1/tle/status')).toEqual(['/api/v1/sightings/ISS?days=14&min_alt=10']);
  expect(document.querySelectorAll('.pass')).toHaveLength(2);
  expect([...document.querySelectorAll('.badge')].map((b) => b.closest('.pass') === document.querySelectorAll('.pass')[0])).toEqual([true]);
  expect(document.querySelector('.mag').textContent).toBe('mag −3.1');
  expect(screen.getByRole('note').textContent).toBe('elements 9 days old — predictions may be off by minutes');

  await fireEvent.click(screen.getByRole('switch'));
  expect(localStorage.getItem('orvane.passes.visible_only')).toBe('true');
  expect(document.querySelectorAll('.pass')).toHaveLength(1);
  expect(screen.getByText('1 visible pass above 10°')).toBeTruthy();
  expect(document.querySelector('.sky').textContent).toBe('· twilight');
  expect(document.querySelector('.pass .window').textContent).toMatch(/^\d\d:\d\d:\d\d( [AP]M)? \S+ W \d+° → .* N 60° → .* \(enters shadow\)$/);

  await fireEvent.keyDown(document.querySelector('.pass'), { key: 'Enter' });
  expect(chosen).toHaveLength(1);
  expect(chosen[0]).toMatchObject({ key: passes[0].rise_utc, satellite: 'ISS (ZARYA)' });
  expect(chosen[0].sighting.track).toEqual(track);
});

test('page: a chosen pass shows its track and the sky at its peak until Escape; the stream keeps arriving', async () => {
  const net = network();
  stub_event_source();
  render(SkyPage, {});
  const stream = FakeEventSource.last;
  stream.emit('sky', JSON.stringify(sky(90, utc(-7200))));
  await settle();
  expect(sun().getAttribute('cx')).toBe('573.3333333333334'); // east
  expect(screen.getByTestId('next-visible').textContent).toMatch(/^Next visible: ISS \(ZARYA\) in 2 h 0 min, \d\d:\d\d( [AP]M)? \S+, mag −3\.1$/);
  expect(screen.queryByTestId('sky-at-banner')).toBeNull();

  await fireEvent.click(document.querySelector('.pass'));
  await settle();
  expect(net.calls.map((c) => c.url)).toContain(sky_at_url(Date.parse(passes[0].peak_utc)));
  expect(screen.getByTestId('sky-at-banner').textContent).toMatch(/^Sky at (\w+, \w+ \d+ )?\d\d:\d\d:\d\d( [AP]M)? \S+ \(in 2 h [23] min\) — Back to live$/);
  expect(sun().getAttribute('cy')).toBe('573.3333333333334'); // south
  expect(document.querySelectorAll('.track path.lit, .track path.shadow')).toHaveLength(2);
  expect(document.querySelector('.track path.shadow').getAttribute('stroke-dasharray')).toBe('5 5');
  expect(document.querySelectorAll('.track-mark')).toHaveLength(3);
  expect(document.querySelector('.track-arrow')).toBeTruthy();
  expect(screen.getByTestId('track-now')).toBeTruthy();
  expect(screen.getByTestId('track-legend').textContent).toMatch(/solid = sunlit · dashed = in Earth's shadow · arrow = direction/);
  expect(document.querySelector('.updated').textContent).toMatch(/^sky at /);

  // A live snapshot arrives: kept for later, not shown.
  stream.emit('sky', JSON.stringify(sky(100, utc(-7197))));
  await settle();
  expect(sun().getAttribute('cy')).toBe('573.3333333333334');

  // An hour later the pass is over: its track goes.
  await fireEvent.click(screen.getByRole('button', { name: '+1 h' }));
  await settle();
  expect(document.querySelector('.track')).toBeNull();
  expect(screen.queryByTestId('track-legend')).toBeNull();

  await fireEvent.keyDown(window, { key: 'Escape' });
  await settle();
  expect(screen.queryByTestId('sky-at-banner')).toBeNull();
  expect(document.querySelector('.track')).toBeNull();
  expect(document.querySelector('.updated').textContent).toMatch(/^updated /);
  expect(Number(sun().getAttribute('cx'))).toBeCloseTo(360 + 213.333 * Math.cos((10 * Math.PI) / 180), 2);
});

test('time control: a step leaves live mode, Live returns, a bad date-time says why', async () => {
  const net = network();
  stub_event_source();
  render(SkyPage, {});
  FakeEventSource.last.emit('sky', JSON.stringify(sky(90, utc(-7200))));
  await settle();

  const field = screen.getByLabelText('date and time (local)');
  await fireEvent.input(field, { target: { value: '2026-02-30 21:00' } });
  await fireEvent.submit(field.closest('form'));
  expect(screen.getByRole('alert').textContent).toBe('No such date or time: 2026-02-30 21:00.');
  expect(localStorage.getItem('orvane.time.field')).toBe('"2026-02-30 21:00"');
  expect(screen.queryByTestId('sky-at-banner')).toBeNull();

  await fireEvent.click(screen.getByRole('button', { name: '+10 min' }));
  await settle();
  expect(screen.getByTestId('sky-at-banner').textContent).toMatch(/\(in 10 min\)/);
  expect(screen.getByRole('button', { name: 'Live' }).getAttribute('aria-pressed')).toBe('false');
  expect(screen.queryByRole('alert')).toBeNull();
  expect(sun().getAttribute('cy')).toBe('573.3333333333334');

  await fireEvent.click(screen.getByRole('button', { name: 'Live' }));
  expect(screen.getByRole('button', { name: 'Live' }).getAttribute('aria-pressed')).toBe('true');
  expect(screen.queryByTestId('sky-at-banner')).toBeNull();
  expect(sun().getAttribute('cx')).toBe('573.3333333333334');
});
