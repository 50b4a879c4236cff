import { expect, test, vi } from 'vitest';
import { SettingsStore } from './settings.svelte.js';
import { table_fetch } from '../test_fakes.js';

const off = { remember_location: false, offline_elements: false, alerts: { enabled: false, satellites: [], minutes_before: 5, visible_only: false } };

/**
 * The settings endpoint as the backend keeps it: a PUT replaces the document (members left
 * out keep their value), and the answer is the document in force. Each PUT waits until the
 * test lets it through, so two saves can be under way at once.
 */
function settings_backend(stored) {
  let document = stored;
  const held = [];
  const puts = [];
  vi.stubGlobal('fetch', async (url, init) => {
    if (url !== '/api/v1/settings') return new Response('', { status: 404 });
    if (init?.method !== 'PUT') return new Response(JSON.stringify(document), { status: 200 });
    const body = JSON.parse(init.body);
    puts.push(body);
    await new Promise((release) => held.push(release));
    document = { ...document, ...body };
    return new Response(JSON.stringify(document), { status: 200 });
  });
  const release_next = async () => {
    while (held.length === 0) await new Promise((r) => setTimeout(r, 0));
    held.shift()();
  };
  return { puts, release_next, document: () => document };
}

test('a place chosen while another setting is being saved keeps both', async () => {
  const backend = settings_backend(off);
  const store = new SettingsStore();
  await store.load();
  // The Settings dialog saves "remember my location"; before its answer, a place is chosen.
  const dialog = store.update({ remember_location: true, offline_elements: false, alerts: off.alerts });
  const place = store.update({ time_zone: 'Europe/Paris' });
  await backend.release_next();
  await backend.release_next();
  await Promise.all([dialog, place]);
  expect(backend.puts).toHaveLength(2);
  expect(backend.puts[1]).toMatchObject({ remember_location: true, time_zone: 'Europe/Paris' });
  expect(backend.document()).toMatchObject({ remember_location: true, time_zone: 'Europe/Paris' });
  expect(store.current).toEqual(backend.document());
});

test('the first change reads the document before it writes it; members it does not name go back as they are', async () => {
  const stored = { ...off, remember_location: true, groups: ['visual', 'stations'], watch: [25544] };
  const net = table_fetch((url, init) => [200, init?.method === 'PUT' ? { ...JSON.parse(init.body), saved: true } : stored]);
  const store = new SettingsStore();
  const outcome = await store.update({ time_zone: 'Europe/Paris' });
  expect(net.calls.map((c) => c.init?.method ?? 'GET')).toEqual(['GET', 'PUT']);
  expect(JSON.parse(net.calls[1].init.body)).toEqual({ ...stored, time_zone: 'Europe/Paris' });
  // The write's own report is no member of the document.
  expect(outcome).toEqual({ ok: true, error: null, not_saved: null, settings: { ...stored, time_zone: 'Europe/Paris' } });
});

test.each([
  ['unreadable settings', () => new TypeError('Failed to fetch'), 'Settings could not be read: Failed to fetch', 1],
  ['a refused zone', (init) => (init?.method === 'PUT' ? [400, 'unknown time zone "X"'] : [200, off]), 'unknown time zone "X"', 2],
  ['a PUT that fails', (init) => (init?.method === 'PUT' ? new TypeError('Failed to fetch') : [200, off]), 'Failed to fetch', 2],
])('%s: the change says why and the document stays as it was', async (_, answer, error, calls) => {
  const net = table_fetch((url, init) => answer(init));
  const store = new SettingsStore();
  const outcome = await store.update({ time_zone: 'X' });
  expect([outcome.ok, outcome.error]).toEqual([false, error]);
  expect(net.calls).toHaveLength(calls);
  expect(store.current?.time_zone).toBeUndefined();
});

test('a document in force but not written to disk says why', async () => {
  table_fetch((url, init) => [200, init?.method === 'PUT' ? { ...off, remember_location: true, saved: false, reason: 'No space left on device' } : off]);
  const outcome = await new SettingsStore().update({ remember_location: true });
  expect(outcome).toMatchObject({ ok: true, not_saved: 'No space left on device', settings: { ...off, remember_location: true } });
});
