import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import SkyPage from './SkyPage.svelte';
import { elements } from '../lib/state/elements.svelte.js';
import { FakeEventSource, stub_event_source, table_fetch } from '../lib/test_fakes.js';

beforeEach(() => {
  localStorage.clear();
  // The element status is the page's one copy: each page here starts without one.
  elements.status = null;
  elements.count = null;
});
afterEach(cleanup);

const home = { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0.0 };
const snapshot = {
  observer: home,
  timestamp_utc: '2025-01-02T03:04:05.120+00:00',
  celestials: [{ body: 'Moon', altitude_deg: 45, azimuth_deg: 180 }],
  stars: [{ hip: 71683, name: null, mag: -0.01, altitude_deg: 20, azimuth_deg: 200 }],
  tle_count: 12,
};

/** @param {[number, unknown]} health */
async function mount_page(health = [200, { service: 'orvane-app', status: 'ok' }], more = {}) {
  const net = table_fetch({
    ...more,
    '/api/v1/sky': [503, ''],
    '/api/v1/observer': [200, { ...home, name: 'Atlanta, GA' }],
    '/api/v1/health': health,
    '/api/v1/sightings/ISS?days=14&min_alt=10': [404, { error: "'ISS' not found" }],
  });
  stub_event_source();
  const view = render(SkyPage, {});
  const stream = FakeEventSource.last;
  await new Promise((r) => setTimeout(r, 0));
  return { view, stream, net };
}

test('header: observer from the request, then counts and observer from the stream', async () => {
  const { stream } = await mount_page();
  expect(document.title).toBe('Orvane');
  expect(screen.getByTestId('observer-line').textContent).toBe('Atlanta, GA · 51.5000°, -0.1200°');
  expect(screen.queryByTestId('counts-line')).toBeNull();
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  expect(screen.getByTestId('observer-line').textContent).toBe('Home · 51.5000°, -0.1200°');
  expect(screen.getByTestId('counts-line').textContent).toBe('· 12 TLEs · 0 sats up · 1 stars up');
  expect(screen.getByText('HIP 71683')).toBeTruthy();
  expect(screen.getByText(/^updated /)).toBeTruthy();
});

test('stream error shows the banner until the next snapshot', async () => {
  const { stream } = await mount_page();
  stream.emit('sky', JSON.stringify(snapshot));
  stream.emit('error');
  await tick();
  expect(screen.getByRole('alert').textContent).toBe('stream disconnected — reconnecting…');
  expect(screen.getByText('HIP 71683')).toBeTruthy();
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  expect(screen.queryByRole('alert')).toBeNull();
});

test('about screen: F1, Escape, title click, clicks inside and on the backdrop', async () => {
  const { stream } = await mount_page();
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  const dialog = () => screen.queryByRole('dialog');

  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(dialog()).toBeNull();
  await fireEvent.keyDown(window, { key: 'F1' });
  expect(dialog()).not.toBeNull();
  expect(screen.getByTestId('about-version').textContent).toBe('vdev');
  expect(dialog().textContent).toContain('TLEs cached12');
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(dialog()).toBeNull();

  await fireEvent.click(screen.getByRole('button', { name: 'Orvane' }));
  expect(dialog()).not.toBeNull();
  await fireEvent.click(screen.getByText('Real-time polar sky map for a fixed observer location.'));
  expect(dialog()).not.toBeNull();
  await fireEvent.click(screen.getByTestId('about-backdrop'));
  expect(dialog()).toBeNull();

  await fireEvent.keyDown(window, { key: 'F1' });
  await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(dialog()).toBeNull();
});

test('about screen without a health answer shows v... and only the CelesTrak link', async () => {
  await mount_page([500, '']);
  await fireEvent.keyDown(window, { key: 'F1' });
  expect(screen.getByTestId('about-version').textContent).toBe('v...');
  const links = screen.getAllByRole('link');
  expect(links.map((a) => [a.textContent, a.getAttribute('href'), a.getAttribute('target')])).toEqual([['CelesTrak', 'https://celestrak.org', '_blank']]);
  expect(links[0].getAttribute('rel')).toContain('noopener');
});

test('a click on a row of the object list rings its mark on the map for 3 s', async () => {
  const { stream } = await mount_page();
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  vi.useFakeTimers();
  try {
    await fireEvent.click(screen.getByRole('option', { name: /^Moon/ }));
    const ring = screen.getByTestId('map-ring');
    expect([ring.getAttribute('cx'), ring.getAttribute('cy')]).toEqual(['360', '520']);
    await vi.advanceTimersByTimeAsync(2900);
    expect(screen.queryByTestId('map-ring')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(200);
    expect(screen.queryByTestId('map-ring')).toBeNull();

    // The keyboard way: the list is one stop; arrows choose a row, Enter rings it.
    const list = screen.getByRole('listbox', { name: 'Visible Objects' });
    await fireEvent.keyDown(list, { key: 'End' });
    await fireEvent.keyDown(list, { key: 'Enter' });
    const star_ring = screen.getByTestId('map-ring');
    expect(list.getAttribute('aria-activedescendant')).toBe(document.querySelector('[aria-selected="true"]').id);
    expect(document.querySelector('[aria-selected="true"]').textContent).toContain('HIP 71683');
    expect(star_ring.getAttribute('cx')).not.toBe('360');
  } finally {
    vi.useRealTimers();
  }
});

test('N turns the whole page to the night palette, but not while typing in a field; the menu switches it too', async () => {
  try {
    await mount_page();
    const root = document.documentElement;
    expect(root.dataset.palette).toBeUndefined();
    await fireEvent.keyDown(window, { key: 'n' });
    expect(root.dataset.palette).toBe('night');

    await fireEvent.click(screen.getByRole('button', { name: /Observer Location/ }));
    await fireEvent.keyDown(screen.getByPlaceholderText('e.g. 30303'), { key: 'n' });
    expect(root.dataset.palette).toBe('night');

    await fireEvent.click(screen.getByRole('button', { name: 'Map options' }));
    const night = screen.getByRole('switch', { name: /Night mode/ });
    expect(/** @type {HTMLInputElement} */ (night).checked).toBe(true);
    expect(/** @type {HTMLInputElement} */ (screen.getByRole('switch', { name: /Constellations/ })).checked).toBe(false);
    await fireEvent.click(night);
    expect(root.dataset.palette).toBeUndefined();
    await fireEvent.keyDown(night, { key: 'Escape' });
    // The menu's switches are gone (the pass panel's "Visible only" stays).
    expect(screen.queryByRole('switch', { name: /Night mode|Constellations/ })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Map options' }));
  } finally {
    delete document.documentElement.dataset.palette;
  }
});

test('the twilight line is off by default and follows the Sun once switched on', async () => {
  const { stream } = await mount_page();
  stream.emit('sky', JSON.stringify({ ...snapshot, celestials: [{ body: 'Sun', altitude_deg: -1.2, azimuth_deg: 250 }] }));
  await tick();
  expect(screen.queryByTestId('twilight-line')).toBeNull();
  await fireEvent.click(screen.getByRole('button', { name: 'Map options' }));
  await fireEvent.click(screen.getByRole('switch', { name: /Twilight line/ }));
  expect(screen.getByTestId('twilight-line').textContent).toBe('Civil twilight');
});

test('"Passes" on a satellite card asks the pass panel for that satellite', async () => {
  const { stream, net } = await mount_page();
  stream.emit('sky', JSON.stringify({ ...snapshot, satellites: [{ name: 'HST', altitude_deg: 30, azimuth_deg: 90 }] }));
  await tick();
  const map_button = screen.getByRole('button', { name: /Objects on the map/ });
  await fireEvent.focus(map_button);
  await fireEvent.keyDown(map_button, { key: 'ArrowRight' });
  expect(screen.getByRole('tooltip').textContent).toContain('HST');
  await fireEvent.click(screen.getByRole('link', { name: 'Passes' }));
  expect(net.calls.map((c) => c.url)).toContain('/api/v1/sightings/HST?days=14&min_alt=10');
});

test('a satellite whose name holds quotes and a backslash is still chosen and ringed', async () => {
  const { stream } = await mount_page();
  const name = 'DEB "A" \\ 1';
  stream.emit('sky', JSON.stringify({ ...snapshot, satellites: [{ name, altitude_deg: 30, azimuth_deg: 90 }] }));
  await tick();
  const row = screen.getByRole('option', { name: new RegExp(`^${name.replace(/[\\"]/g, '\\$&')}`) });
  await fireEvent.click(row);
  expect(row.getAttribute('aria-selected')).toBe('true');
  expect(screen.getByTestId('map-ring')).toBeTruthy();
});

test('C fetches the constellation figures and draws them; they are asked only while switched on', async () => {
  const figures = {
    lines: [
      [30, 100, 0, 120],
      [45, 200, 60, 210],
    ],
    names: [{ name: 'Orion', altitude_deg: 40, azimuth_deg: 150 }],
    timestamp_utc: '2025-01-02T03:04:05+00:00',
  };
  const { stream, net, view } = await mount_page(undefined, { '/api/v1/sky/constellations': [200, figures] });
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  const asked = () => net.calls.filter((c) => c.url === '/api/v1/sky/constellations').length;
  expect(asked()).toBe(0);
  expect(view.container.querySelector('g.constellations')).toBeNull();

  await fireEvent.keyDown(window, { key: 'c' });
  await vi.waitFor(() => expect(view.container.querySelectorAll('g.constellations line')).toHaveLength(2));
  expect(asked()).toBe(1);
  expect(view.container.querySelector('g.constellations text')?.textContent).toBe('Orion');

  await fireEvent.keyDown(window, { key: 'c' });
  expect(view.container.querySelector('g.constellations')).toBeNull();
  await fireEvent.keyDown(window, { key: 'c' });
  expect(view.container.querySelectorAll('g.constellations line')).toHaveLength(2);
  expect(asked()).toBe(1); // the answer is less than a minute old
});

test("with the Sun below the snapshot's -2°, the twilight line and the map's sky read the Sun endpoint", async () => {
  const { view, stream, net } = await mount_page(undefined, {
    '/api/v1/sky/sun': [200, { altitude_deg: -14.2, azimuth_deg: 250, timestamp_utc: snapshot.timestamp_utc }],
  });
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  // The map's sky needs the Sun whatever the switches; the line is there only when asked for.
  await vi.waitFor(() => expect(view.container.querySelector('svg.skymap')?.getAttribute('data-sky')).toBe('astronomical'));
  expect(net.calls.filter((c) => c.url === '/api/v1/sky/sun')).toHaveLength(1);
  expect(screen.queryByTestId('twilight-line')).toBeNull();
  expect(screen.getByTestId('star-note').textContent).toBe('stars fainter than mag 5 hidden: astronomical twilight');
  await fireEvent.click(screen.getByRole('button', { name: 'Map options' }));
  await fireEvent.click(screen.getByRole('switch', { name: /Twilight line/ }));
  await vi.waitFor(() => expect(screen.getByTestId('twilight-line').textContent).toBe('Astronomical twilight'));
  expect(net.calls.filter((c) => c.url === '/api/v1/sky/sun')).toHaveLength(1);
});

test('a daylit snapshot colours the map as day and hides its stars; the lists and counts stay', async () => {
  const { view, stream } = await mount_page(undefined, { '/api/v1/sky/sun': [503, ''] });
  const day = { ...snapshot, celestials: [{ body: 'Sun', altitude_deg: 13.5, azimuth_deg: 160 }, ...snapshot.celestials] };
  stream.emit('sky', JSON.stringify(day));
  await tick();
  const svg = view.container.querySelector('svg.skymap');
  expect(svg?.getAttribute('data-sky')).toBe('day');
  const circles = [...(svg?.querySelectorAll('.stars circle') ?? [])];
  expect(circles).toHaveLength(1);
  expect(circles.every((c) => c.getAttribute('fill-opacity') === '0')).toBe(true);
  expect(screen.getByTestId('star-note').textContent).toBe('stars hidden: daylight');
  expect(screen.getByTestId('counts-line').textContent).toBe('· 12 TLEs · 0 sats up · 1 stars up');
  expect(screen.getByText('HIP 71683')).toBeTruthy();

  // Night again: every star drawn, no note.
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  expect(svg?.getAttribute('data-sky')).toBe('night');
  expect(Number(svg?.querySelector('.stars circle')?.getAttribute('fill-opacity'))).toBeCloseTo(0.89357, 4);
  expect(screen.queryByTestId('star-note')).toBeNull();
});

test('a snapshot with another observer asks the passes again; element sets arriving answer a "not found"', async () => {
  const { stream, net } = await mount_page(undefined, { '/api/v1/tle/status': [200, { count: 0, last_error: '', refused: false }] });
  const sightings_asked = () => net.calls.filter((c) => c.url.startsWith('/api/v1/sightings/')).length;
  stream.emit('sky', JSON.stringify({ ...snapshot, tle_count: 0 }));
  await new Promise((r) => setTimeout(r, 0));
  // An empty element list: the default name would only be "not found", so it waits.
  expect(sightings_asked()).toBe(0);
  expect(screen.getByRole('status').textContent).toBe('Waiting for satellite data — the first download is under way');

  stream.emit('sky', JSON.stringify(snapshot));
  await new Promise((r) => setTimeout(r, 0));
  expect(sightings_asked()).toBe(1);

  stream.emit('sky', JSON.stringify(snapshot));
  await new Promise((r) => setTimeout(r, 0));
  expect(sightings_asked()).toBe(1);
  stream.emit('sky', JSON.stringify({ ...snapshot, observer: { ...home, latitude_deg: 40.75 } }));
  await new Promise((r) => setTimeout(r, 0));
  expect(sightings_asked()).toBe(2);
});

test.each([
  ['nothing kept', null, 'One satellite'],
  ['Transits chosen last time', '"transits"', 'Transits'],
  ['a view the page no longer has', '"planner"', 'One satellite'],
])('the page opens on the tab chosen last time: %s', async (_, kept, tab) => {
  if (kept !== null) localStorage.setItem('orvane.view', kept);
  await mount_page();
  expect(screen.getByRole('tab', { selected: true }).textContent.trim()).toBe(tab);
  await fireEvent.click(screen.getByRole('tab', { name: 'Tonight' }));
  expect(localStorage.getItem('orvane.view')).toBe('"tonight"');
});

test('the header and the observer panel follow a move made elsewhere', async () => {
  const { stream } = await mount_page();
  stream.emit('sky', JSON.stringify(snapshot));
  await tick();
  stream.emit('sky', JSON.stringify({ ...snapshot, observer: { name: 'Lyon, FR', latitude_deg: 45.75, longitude_deg: 4.85, elevation_m: 173 } }));
  await tick();
  expect(screen.getByTestId('observer-line').textContent).toBe('Lyon, FR · 45.7500°, 4.8500°');
  await fireEvent.click(screen.getByRole('button', { name: /Observer Location/ }));
  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Name')).value).toBe('Lyon, FR');
});
