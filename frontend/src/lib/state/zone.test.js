import { afterEach, expect, test } from 'vitest';
import { flushSync } from 'svelte';
import { start_zone, zone } from './zone.svelte.js';
import { observer } from './observer.svelte.js';
import { settings } from './settings.svelte.js';
import { clock_text } from '../time_format.js';
import { table_fetch } from '../test_fakes.js';

const ATLANTA = { name: 'Atlanta, GA', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320.0 };
const TOKYO = { name: 'Tokyo', latitude_deg: 35.6895, longitude_deg: 139.69171, elevation_m: 40.0 };
const off = { remember_location: false, offline_elements: false, alerts: { enabled: false, satellites: [], minutes_before: 5, visible_only: false } };
// Offsets as the backend answers them for each zone, one span each.
const OFFSETS = {
  'America/New_York': { offset_s: -18000, abbreviation: 'EST' },
  'Asia/Tokyo': { offset_s: 32400, abbreviation: 'JST' },
  'Europe/Paris': { offset_s: 3600, abbreviation: 'CET' },
};
const NEAREST = { '33.749,-84.388': 'America/New_York', '35.6895,139.69171': 'Asia/Tokyo' };

/** The backend: settings as stored, the nearest place's zone, and each zone's offsets. */
function backend(stored) {
  return table_fetch((url) => {
    if (url === '/api/v1/settings') return [200, stored];
    const near = /^\/api\/v1\/places\/nearest\?latitude_deg=([-\d.]+)&longitude_deg=([-\d.]+)$/.exec(url);
    if (near) {
      const time_zone = NEAREST[`${near[1]},${near[2]}`];
      return time_zone ? [200, { name: 'Somewhere', region: '', country: 'XX', time_zone, distance_km: 1 }] : [503, ''];
    }
    const asked = /^\/api\/v1\/time_zone\?name=([^&]+)&from=([^&]+)&to=/.exec(url);
    if (asked) {
      const o = OFFSETS[decodeURIComponent(asked[1])];
      if (o) return [200, { name: decodeURIComponent(asked[1]), offsets: [{ from_utc: decodeURIComponent(asked[2]), ...o }] }];
    }
    return undefined;
  });
}

const settle = async () => {
  for (let i = 0; i < 10; i++) {
    flushSync();
    await new Promise((r) => setTimeout(r, 0));
  }
};

let stop = () => {};
afterEach(() => {
  stop();
  zone.name = null;
  zone.own = null;
  zone.shown = null;
  zone.offsets = [];
  zone.to_ms = 0;
});

test("with no zone chosen, the times are the observer's place's: the built-in Atlanta reads New York time", async () => {
  const net = backend(off);
  observer.take(ATLANTA);
  stop = start_zone();
  await settle();
  expect(zone.name).toBe(null);
  expect(zone.own).toBe('America/New_York');
  expect(zone.shown).toBe('America/New_York');
  expect(clock_text(Date.parse(new Date().toISOString().slice(0, 10) + 'T17:00:00Z'), { locale: 'en-GB' })).toBe('12:00 EST');
  expect(net.calls.some((c) => c.url === '/api/v1/places/nearest?latitude_deg=33.749&longitude_deg=-84.388')).toBe(true);

  // Moved by hand (another window, the API): the zone follows the place.
  observer.take(TOKYO);
  await settle();
  expect(zone.own).toBe('Asia/Tokyo');
  expect(clock_text(Date.parse(new Date().toISOString().slice(0, 10) + 'T03:00:00Z'), { locale: 'en-GB' })).toBe('12:00 JST');
});

test('a chosen zone wins over the place, and the nearest place is not asked', async () => {
  const net = backend({ ...off, time_zone: 'Europe/Paris' });
  observer.take(ATLANTA);
  // The settings singleton read once already, by the test before.
  await settings.reload();
  stop = start_zone();
  await settle();
  expect(settings.current.time_zone).toBe('Europe/Paris');
  expect(zone.name).toBe('Europe/Paris');
  expect(zone.own).toBe(null);
  expect(zone.shown).toBe('Europe/Paris');
  expect(net.calls.some((c) => c.url.startsWith('/api/v1/places/nearest'))).toBe(false);
});

test("when the backend cannot say, the computer's own zone stays", async () => {
  backend(off);
  observer.take({ ...ATLANTA, name: 'Sea', latitude_deg: 1, longitude_deg: 2 });
  await settings.reload();
  stop = start_zone();
  await settle();
  expect(zone.own).toBe(null);
  expect(zone.name).toBe(null);
});
