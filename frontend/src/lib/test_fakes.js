// Stand-ins for the browser's network objects, driven by hand from tests, and list deltas
// built from whole lists. The fakes put themselves in the browser's place (vi.stubGlobal);
// the test configuration puts the real ones back after each test.
import { vi } from 'vitest';

/** An EventSource stand-in the test drives by hand. */
class HandDrivenEventSource {
  static last = null;
  constructor(url) {
    this.url = url;
    this.listeners = {};
    this.closed = false;
    HandDrivenEventSource.last = this;
  }
  addEventListener(type, fn) {
    (this.listeners[type] ??= []).push(fn);
  }
  emit(type, data) {
    for (const fn of this.listeners[type] ?? []) fn({ type, data });
  }
  close() {
    this.closed = true;
  }
}
// Typed loosely: it stands in wherever the page takes an EventSource constructor.
/** @type {any} */
export const FakeEventSource = HandDrivenEventSource;

/** Makes the page's EventSource the hand-driven one. */
export function stub_event_source() {
  HandDrivenEventSource.last = null;
  vi.stubGlobal('EventSource', HandDrivenEventSource);
  return FakeEventSource;
}

/** A fetch, in the page's place, whose answers the test releases one by one. */
export function deferred_fetch() {
  const pending = new Map();
  const fetchImpl = (url) => new Promise((resolve, reject) => pending.set(url, { resolve, reject }));
  const answer = (url, status, body) =>
    pending.get(url).resolve(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } }));
  const fail = (url) => pending.get(url).reject(new TypeError('Failed to fetch'));
  vi.stubGlobal('fetch', fetchImpl);
  return { fetchImpl, answer, fail, pending };
}

/** A fetch, in the page's place, answering from a table of url → [status, body]; records every call. */
export function table_fetch(table) {
  const calls = [];
  const fetchImpl = async (url, init) => {
    calls.push({ url, init });
    const entry = typeof table === 'function' ? table(url, init, calls.length) : table[url];
    if (entry instanceof Error) throw entry;
    if (!entry) return new Response('', { status: 404 });
    const [status, body] = entry;
    return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
  };
  vi.stubGlobal('fetch', fetchImpl);
  return { fetchImpl, calls };
}

/**
 * The delta the sky feed would send (list_delta.js describes the form), from `previous` (the items last sent, in order) to `next`. `differs(was, now)`
 * says whether an item present in both must be sent again. When items that stay in
 * both lists change their relative order, the delta is a reset. `index_of` maps the
 * keys of `previous` to their positions (key_index).
 */
export function list_delta(previous, next, differs, index_of = key_index(previous)) {
  if (!previous) return { reset: next };
  const added = [];
  const changed = [];
  let last = -1;
  let kept = 0;
  for (let i = 0; i < next.length; i++) {
    const item = next[i];
    const at = index_of.get(item.key);
    if (at === undefined) {
      added.push([i, item]);
      continue;
    }
    if (at < last) return { reset: next };
    last = at;
    kept++;
    if (differs(previous[at], item)) changed.push([i, item]);
  }
  const removed = [];
  if (kept !== previous.length) {
    const present = new Set();
    for (const item of next) present.add(item.key);
    for (const item of previous) if (!present.has(item.key)) removed.push(item.key);
  }
  return { removed, added, changed };
}

/** Map from key to position, for list_delta's `index_of` (built once, used twice). */
export function key_index(items) {
  const index_of = new Map();
  if (items) for (let i = 0; i < items.length; i++) index_of.set(items[i].key, i);
  return index_of;
}

/** A transit event as GET /api/v1/transits writes it: a near miss of the Moon, changed by `extra`. */
export const transit_event = (extra = {}) => ({
  body: 'moon',
  body_alt_deg: 41.23,
  body_az_deg: 151.9,
  body_radius_arcmin: 15.5,
  centre_line_azimuth_deg: 318.2,
  centre_line_km: 3.21,
  duration_s: null,
  element_age_days: 1.2,
  name: 'ISS (ZARYA)',
  norad_id: 25544,
  offset_angle_deg: 0,
  path_angle_deg: 270,
  range_km: 612.4,
  separation_arcmin: 20.1,
  strip_half_width_km: 2.05,
  sunlit: false,
  transit: false,
  utc: '2026-12-28T13:42:21.37Z',
  ...extra,
});

/** A place as GET /api/v1/places writes it. */
export const LYON = {
  name: 'Lyon',
  region: '84',
  country: 'FR',
  latitude_deg: 45.74846,
  longitude_deg: 4.84671,
  elevation_m: 173.0,
  time_zone: 'Europe/Paris',
  population: 522969,
  region_name: 'Auvergne-Rhône-Alpes',
};
