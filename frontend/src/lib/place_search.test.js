import { expect, test } from 'vitest';
import { PlaceSearchState, fill_from_place, place_label, place_option_text, places_url } from './place_search.svelte.js';
import { LYON, deferred_fetch, table_fetch } from './test_fakes.js';

const LYONS = {
  name: 'Lyons',
  region: 'IL',
  country: 'US',
  latitude_deg: 41.8,
  longitude_deg: -87.8,
  elevation_m: 190.0,
  time_zone: 'America/Chicago',
  population: 10000,
};

test('labels and the query address', () => {
  const paris_tx = { ...LYONS, name: 'Paris', region: 'TX', region_name: 'Texas' };
  const cases = [
    // The region by its name, where the gazetteer names it; else its code; else none.
    [LYON, 'Lyon, Auvergne-Rhône-Alpes, FR'],
    [paris_tx, 'Paris, Texas, US'],
    [{ ...LYON, region_name: null }, 'Lyon, 84, FR'],
    [{ ...LYON, region_name: null, region: '' }, 'Lyon, FR'],
    [{ ...LYON, region_name: null, region: '00' }, 'Lyon, FR'],
    // An observer's name holds 100 characters: a longer label drops the region.
    [{ ...LYON, name: 'L'.repeat(80), region_name: 'R'.repeat(20) }, `${'L'.repeat(80)}, FR`],
  ];
  for (const [place, label] of cases) {
    expect(place_label(place)).toBe(label);
    expect(place_option_text(place)).toBe(label);
  }
  expect(places_url('São P, br')).toBe('/api/v1/places?q=S%C3%A3o%20P%2C%20br&limit=8');
});

test('searching opens the list; empty or overlong text asks nothing', async () => {
  const net = table_fetch((url) => (url.startsWith('/api/v1/places?q=ly') ? [200, [LYON, LYONS]] : [200, []]));
  const s = new PlaceSearchState();
  s.text = 'ly';
  await s.search();
  expect(s.open).toBe(true);
  expect(s.results.map(place_label)).toEqual(['Lyon, Auvergne-Rhône-Alpes, FR', 'Lyons, IL, US']);
  for (const text of ['   ', 'x'.repeat(101), 'é'.repeat(51)]) {
    s.text = text;
    await s.search();
    expect(s.open).toBe(false);
    expect(s.results).toEqual([]);
  }
  expect(net.calls.length).toBe(1);
});

test('an answer overtaken by a later question is dropped', async () => {
  const net = deferred_fetch();
  const s = new PlaceSearchState();
  s.text = 'l';
  const first = s.search();
  s.text = 'lyons';
  const second = s.search();
  net.answer(places_url('lyons'), 200, [LYONS]);
  await second;
  net.answer(places_url('l'), 200, [LYON, LYONS]);
  await first;
  expect(s.results).toEqual([LYONS]);
});

test('a failed search leaves the list closed', async () => {
  for (const answer of [new TypeError('Failed to fetch'), [503, ''], [400, 'the place text is empty']]) {
    const s = (table_fetch(() => answer), new PlaceSearchState());
    s.text = 'lyon';
    await s.search();
    expect(s.open).toBe(false);
  }
});

test('arrows wrap through the list, Enter chooses, Escape closes', async () => {
  const s = (table_fetch(() => [200, [LYON, LYONS]]), new PlaceSearchState());
  s.text = 'ly';
  await s.search();
  expect(s.key('Enter')).toEqual({ handled: false, chosen: null }); // nothing highlighted yet
  const steps = [
    ['ArrowDown', 0],
    ['ArrowDown', 1],
    ['ArrowDown', 0],
    ['ArrowUp', 1],
    ['ArrowUp', 0],
  ];
  for (const [key, active] of steps) {
    expect(s.key(key).handled).toBe(true);
    expect(s.active).toBe(active);
  }
  expect(s.key('Escape')).toEqual({ handled: true, chosen: null });
  expect(s.open).toBe(false);
  expect(s.key('Escape').handled).toBe(false); // a closed list leaves Escape to the page
  s.key('ArrowUp'); // reopens on the last
  expect(s.active).toBe(1);
  expect(s.key('Enter')).toEqual({ handled: true, chosen: LYONS });
  expect(s.text).toBe('Lyons, IL, US');
  expect(s.open).toBe(false);
});

test('a chosen place fills the observer fields', () => {
  const form = { name: 'Atlanta, GA', latitude: 33.749, longitude: -84.388, elevation: 320, error: 'old' };
  fill_from_place(form, LYON);
  expect(form).toEqual({ name: 'Lyon, Auvergne-Rhône-Alpes, FR', latitude: 45.74846, longitude: 4.84671, elevation: 173, error: null });
});
