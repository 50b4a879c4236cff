import { afterEach, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import ObserverPanel from './ObserverPanel.svelte';
import SettingsOverlay from './SettingsOverlay.svelte';
import { tick } from 'svelte';
import { LYON as lyon, table_fetch } from '../lib/test_fakes.js';
import { observer } from '../lib/state/observer.svelte.js';
import { settings } from '../lib/state/settings.svelte.js';

afterEach(cleanup);

/** Opens the panel, types "lyon" and chooses the first place offered. */
async function choose_lyon() {
  await fireEvent.click(screen.getByRole('button', { name: /Observer Location/ }));
  const box = screen.getByRole('combobox', { name: 'Place' });
  await fireEvent.input(box, { target: { value: 'lyon' } });
  await new Promise((r) => setTimeout(r, 200));
  await fireEvent.keyDown(box, { key: 'ArrowDown' });
  await fireEvent.keyDown(box, { key: 'Enter' });
}

const settings_stored = {
  remember_location: false,
  offline_elements: false,
  alerts: { enabled: false, satellites: [], minutes_before: 5, visible_only: false },
};

test('ZIP lookup fills the form; the folded summary shows three decimals', async () => {
  const net = table_fetch({ '/zipcodes.json': [200, { 30303: [33.7528, -84.3902] }] });
  render(ObserverPanel);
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

test('the fields follow a move made elsewhere; a fresh copy of the same observer keeps what is typed', async () => {
  const first = { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0.0 };
  table_fetch({});
  observer.take(first);
  render(ObserverPanel);
  expect(screen.getByText('Home')).toBeTruthy();
  await fireEvent.click(screen.getByRole('button', { name: /Observer Location/ }));
  const name = /** @type {HTMLInputElement} */ (screen.getByLabelText('Name'));
  await fireEvent.input(name, { target: { value: 'Garden' } });
  observer.take({ ...first });
  await tick();
  expect(name.value).toBe('Garden');
  // Moved from another window or through the API.
  observer.take({ ...first, name: 'Elsewhere', latitude_deg: 40 });
  await tick();
  expect(name.value).toBe('Elsewhere');
  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Latitude (°N)')).value).toBe('40');
});

test('choosing a place fills the fields, saves the observer and its time zone', async () => {
  const net = table_fetch((url, init) => {
    if (url.startsWith('/api/v1/places?')) return [200, [lyon]];
    if (url === '/api/v1/observer') return [200, init.body];
    if (url === '/api/v1/settings') return [200, init?.method === 'PUT' ? init.body : settings_stored];
    return undefined;
  });
  render(ObserverPanel);
  await choose_lyon();
  await new Promise((r) => setTimeout(r, 20));
  expect(observer.current).toEqual({ name: 'Lyon, Auvergne-Rhône-Alpes, FR', latitude_deg: 45.74846, longitude_deg: 4.84671, elevation_m: 173 });
  const zone_put = net.calls.find((c) => c.url === '/api/v1/settings' && c.init?.method === 'PUT');
  expect(JSON.parse(zone_put.init.body)).toEqual({ ...settings_stored, time_zone: 'Europe/Paris' });
  expect(settings.current.time_zone).toBe('Europe/Paris');
  // Saved, so the panel folds to the new name.
  expect(screen.getByText('Lyon, Auvergne-Rhône-Alpes, FR')).toBeTruthy();
});

test('a place chosen while the Settings dialog saves keeps both changes', async () => {
  let stored = settings_stored;
  const held = [];
  const puts = [];
  let observer_saved = false;
  vi.stubGlobal('fetch', async (url, init) => {
    const answer = (body) => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status: 200 });
    if (url.startsWith('/api/v1/places?')) return answer([lyon]);
    if (url === '/api/v1/observer') return ((observer_saved = true), answer(init.body));
    if (url !== '/api/v1/settings') return new Response('', { status: 503 });
    if (init?.method !== 'PUT') return answer(stored);
    puts.push(JSON.parse(init.body));
    // The backend takes its time over each save.
    await new Promise((release) => held.push(release));
    stored = { ...stored, ...JSON.parse(init.body) };
    return answer(stored);
  });
  const release = async () => {
    await vi.waitFor(() => expect(held.length).toBeGreaterThan(0));
    held.shift()();
  };

  const dialog = render(SettingsOverlay, { ask_permission: async () => 'granted' });
  render(ObserverPanel);
  await new Promise((r) => setTimeout(r, 0));
  dialog.component.toggle();
  await tick();
  await fireEvent.click(screen.getByLabelText(/Remember my location/));
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));

  // While that save is under way, a place is chosen.
  await choose_lyon();
  // The observer is saved and the place's zone is on its way before the dialog's answer.
  await vi.waitFor(() => expect(observer_saved).toBe(true));
  await new Promise((r) => setTimeout(r, 50));
  await release();
  await release();
  await vi.waitFor(() => expect(puts).toHaveLength(2));
  await vi.waitFor(() => expect(settings.current?.time_zone).toBe('Europe/Paris'));
  expect(stored).toMatchObject({ remember_location: true, time_zone: 'Europe/Paris' });
  expect(settings.current).toEqual(stored);
});

const SHINJUKU = {
  name: 'Shinjuku',
  region: '40',
  country: 'JP',
  latitude_deg: 35.69384,
  longitude_deg: 139.70355,
  elevation_m: 40.0,
  time_zone: 'Asia/Tokyo',
  population: 346235,
  region_name: 'Tokyo',
  distance_km: 1.162,
};

/** The backend for typed coordinates: the nearest place to any point is Shinjuku. */
function coordinates_backend(stored = settings_stored) {
  return table_fetch((url, init) => {
    if (url.startsWith('/api/v1/places/nearest?')) return [200, SHINJUKU];
    if (url === '/api/v1/observer') return [200, init.body];
    if (url === '/api/v1/settings') return [200, init?.method === 'PUT' ? { ...stored, ...JSON.parse(init.body) } : stored];
    return undefined;
  });
}

async function type_tokyo() {
  await fireEvent.click(screen.getByRole('button', { name: /Observer Location/ }));
  await fireEvent.input(screen.getByLabelText('Latitude (°N)'), { target: { value: '35.6895' } });
  await fireEvent.input(screen.getByLabelText('Longitude (°E)'), { target: { value: '139.6917' } });
}

test("typed coordinates take the nearest place's zone, shown and saved with them", async () => {
  const net = coordinates_backend({ ...settings_stored, time_zone: 'Europe/London' });
  observer.take({ name: 'London, England, GB', latitude_deg: 51.50853, longitude_deg: -0.12574, elevation_m: 25 });
  await settings.reload();
  render(ObserverPanel, { zone_delay_ms: 0 });
  await type_tokyo();
  const zone_field = /** @type {HTMLInputElement} */ (screen.getByLabelText('Time zone'));
  await vi.waitFor(() => expect(zone_field.value).toBe('Asia/Tokyo'));
  expect(screen.getByText('Zone of Shinjuku, Tokyo, JP, 1 km away')).toBeTruthy();
  expect(net.calls.some((c) => c.url === '/api/v1/places/nearest?latitude_deg=35.6895&longitude_deg=139.6917')).toBe(true);

  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await vi.waitFor(() => expect(settings.current.time_zone).toBe('Asia/Tokyo'));
  expect(observer.current).toMatchObject({ latitude_deg: 35.6895, longitude_deg: 139.6917 });
});

test('a zone the user typed stands against typed coordinates; a lookup that fails changes nothing', async () => {
  coordinates_backend();
  await settings.reload();
  render(ObserverPanel, { zone_delay_ms: 0 });
  await fireEvent.click(screen.getByRole('button', { name: /Observer Location/ }));
  const zone_field = /** @type {HTMLInputElement} */ (screen.getByLabelText('Time zone'));
  await fireEvent.input(zone_field, { target: { value: 'Asia/Seoul' } });
  await fireEvent.input(screen.getByLabelText('Latitude (°N)'), { target: { value: '35.6895' } });
  await new Promise((r) => setTimeout(r, 20));
  expect(zone_field.value).toBe('Asia/Seoul');

  cleanup();
  table_fetch((url) => (url.startsWith('/api/v1/settings') ? [200, settings_stored] : [503, '']));
  render(ObserverPanel, { zone_delay_ms: 0 });
  await type_tokyo();
  await new Promise((r) => setTimeout(r, 20));
  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Time zone')).value).toBe('');
});
