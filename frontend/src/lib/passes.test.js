import { beforeEach, describe, expect, test, vi } from 'vitest';
import { PassPanelState, build_candidates, filter_candidates, filter_options, picker_options, request_sightings } from './passes.svelte.js';
import { sightings_url } from './api.js';
import { deferred_fetch, table_fetch } from './test_fakes.js';

beforeEach(() => localStorage.clear());

test.each([
  ['ISS', 14, '/api/v1/sightings/ISS?days=14&min_alt=10'],
  ['ISS (ZARYA)', 30, '/api/v1/sightings/ISS%20(ZARYA)?days=30&min_alt=10'],
  ['A/B?c#d', 14, '/api/v1/sightings/A%2FB%3Fc%23d?days=14&min_alt=10'],
])('name %s is sent as one path segment', (name, days, url) => {
  expect(sightings_url(name, days)).toBe(url);
});

test('candidates: built-ins plus satellites up, no duplicates, code-unit order', () => {
  const sky = { satellites: [{ name: 'ISS (ZARYA)' }, { name: 'ISS' }, { name: 'AQUA' }, { name: 'AQUA' }] };
  expect(build_candidates(sky)).toEqual([
    'AQUA',
    'COSMOS',
    'GOES',
    'HST',
    'ISS',
    'ISS (ZARYA)',
    'METEOR',
    'NOAA',
    'SL-14',
    'SL-16',
    'SL-8',
    'STARLINK',
    'TIANGONG',
  ]);
  expect(build_candidates(null)).toHaveLength(11);
});

test.each([
  ['', 11],
  ['sl-1', ['SL-14', 'SL-16']],
  ['SL-1', ['SL-14', 'SL-16']],
  ['zzz', []],
])('filtering by "%s"', (search, expected) => {
  const all = build_candidates(null);
  const got = filter_candidates(all, search);
  expect(typeof expected === 'number' ? got.length : got).toEqual(expected);
});

describe('request_sightings outcomes', () => {
  const ok = { name: 'ISS (ZARYA)', sightings: [], days: 14, min_alt_deg: 10 };
  test.each([
    ['2xx gives the result', [200, ok], { result: ok }],
    ['JSON error body gives its message', [404, { error: "'XYZ' not found" }], { result: null, error: "'XYZ' not found" }],
    ['plain-text reason is shown whole', [400, 'Invalid query string'], { result: null, error: 'Invalid query string' }],
    ['JSON without "error" shows nothing', [500, { oops: 1 }], { result: null, error: null }],
    ['a 2xx answer without sightings is no result', [200, { name: 'ISS' }], { result: null }],
  ])('%s', async (_, answer, outcome) => {
    table_fetch(() => answer);
    expect(await request_sightings('ISS', 14)).toEqual(outcome);
  });

  test('network failure keeps the previous result (no result key)', async () => {
    table_fetch(() => new TypeError('Failed to fetch'));
    expect(await request_sightings('ISS', 14)).toEqual({ error: 'Failed to fetch' });
  });
});

/** A panel whose timers the test fires by hand. */
function panel_with(answer, sky = null) {
  const net = table_fetch(answer);
  const timers = [];
  const panel = new PassPanelState({
    schedule: (fn, ms) => timers.push({ fn, ms }) - 1,
    cancel: (id) => (timers[id] = null),
    get_sky: () => sky,
  });
  return { panel, net, timers };
}

describe('the one retry after "not found"', () => {
  test('first answer not found: one retry after 5 s, and no third request', async () => {
    const { panel, net, timers } = panel_with(() => [404, { error: "'ISS' not found" }]);
    await panel.start();
    expect(panel.error).toBe("'ISS' not found");
    expect(timers).toHaveLength(1);
    expect(timers[0].ms).toBe(5000);
    await timers[0].fn();
    expect(net.calls).toHaveLength(2);
    expect(timers).toHaveLength(1);
  });

  test.each([
    ['a result', () => [200, { name: 'ISS (ZARYA)', sightings: [], min_alt_deg: 10 }]],
    ['another error', () => [400, 'bad query']],
    ['a network failure', () => new TypeError('Failed to fetch')],
  ])('no retry after %s', async (_, answer) => {
    const { panel, timers } = panel_with(answer);
    await panel.start();
    expect(timers).toHaveLength(0);
  });

  test('stop cancels a pending retry', async () => {
    const { panel, timers } = panel_with(() => [404, { error: "'ISS' not found" }]);
    await panel.start();
    panel.stop();
    expect(timers[0]).toBeNull();
  });
});

describe('controls', () => {
  const result = { name: 'ISS (ZARYA)', sightings: [], min_alt_deg: 10 };

  test('title: matched name when there is a result, else the selected name', async () => {
    const { panel } = panel_with((url) => (url.includes('ISS') ? [200, result] : [404, { error: "'XYZ' not found" }]));
    expect(panel.title).toBe('ISS Passes');
    await panel.fetch_passes();
    expect(panel.title).toBe('ISS (ZARYA) Passes');
    await panel.select('XYZ');
    expect(panel.title).toBe('XYZ Passes');
  });

  test('30d with the picker open closes it and asks for 30 days of the selected name', async () => {
    const { panel, net } = panel_with(() => [200, result]);
    panel.toggle_picker();
    expect(panel.picker_open).toBe(true);
    const pending = panel.set_days(30);
    expect(panel.picker_open).toBe(false);
    expect(panel.loading).toBe(true);
    await pending;
    expect(net.calls.at(-1).url).toBe('/api/v1/sightings/ISS?days=30&min_alt=10');
    expect(panel.loading).toBe(false);
  });

  test('candidates are built once, at the first opening', () => {
    const sky = { satellites: [{ name: 'AQUA' }] };
    const { panel } = panel_with(() => [200, result], sky);
    panel.toggle_picker();
    sky.satellites = [{ name: 'TERRA' }];
    panel.toggle_picker();
    panel.toggle_picker();
    expect(panel.candidates).toContain('AQUA');
    expect(panel.candidates).not.toContain('TERRA');
  });

  test('Go sends the trimmed search text and clears it; disabled while blank', async () => {
    const { panel, net } = panel_with(() => [200, result]);
    panel.search = '   ';
    expect(panel.go_disabled).toBe(true);
    panel.search = ' NOAA 19 ';
    expect(panel.go_disabled).toBe(false);
    await panel.go();
    expect(panel.selected).toBe('NOAA 19');
    expect(panel.search).toBe('');
    expect(net.calls.at(-1).url).toBe('/api/v1/sightings/NOAA%2019?days=14&min_alt=10');
  });
});

describe('answers and memory', () => {
  const answer = (name) => ({ name, sightings: [], min_alt_deg: 10 });

  test('each request asks once, and the last answer to arrive is shown', async () => {
    const net = deferred_fetch();
    const seen = [];
    const panel = new PassPanelState({ on_result: (r) => seen.push(r?.name ?? null) });
    const first = panel.fetch_passes();
    const second = panel.set_days(30);
    expect([...net.pending.keys()]).toEqual([sightings_url('ISS', 14), sightings_url('ISS', 30)]);
    net.answer(sightings_url('ISS', 30), 200, answer('thirty'));
    await second;
    net.answer(sightings_url('ISS', 14), 200, answer('fourteen'));
    await first;
    expect(panel.result.name).toBe('fourteen');
    expect(seen).toEqual(['thirty', 'fourteen']);
  });

  test('the visible-only switch is remembered; a broken or refusing store falls back to off', () => {
    const a = new PassPanelState();
    expect(a.visible_only).toBe(false);
    a.set_visible_only(true);
    expect(new PassPanelState().visible_only).toBe(true);
    localStorage.setItem('orvane.passes.visible_only', '{not json');
    expect(new PassPanelState().visible_only).toBe(false);
    const refuse = () => {
      throw new Error('denied');
    };
    vi.stubGlobal('localStorage', { getItem: refuse, setItem: refuse, removeItem: refuse });
    const b = new PassPanelState();
    expect(b.visible_only).toBe(false);
    b.set_visible_only(true);
    expect(b.visible_only).toBe(true);
  });
});

describe('picker options', () => {
  const satellites = [
    { name: 'ISS (ZARYA)', norad_id: 25544, element_age_days: 0.5 },
    { name: 'NOAA 19', norad_id: 33591, element_age_days: 9.2 },
    { name: 'NOAA 19', norad_id: 99999, element_age_days: 1 },
    { name: 'ISS', norad_id: 1, element_age_days: 1 },
    'junk',
  ];
  const options = picker_options(['ISS', 'SL-8', 'HST'], satellites);

  test('the candidates and every listed satellite, one per name, in code-unit order', () => {
    expect(options.map((o) => [o.name, o.norad_id])).toEqual([
      ['HST', null],
      ['ISS', 1],
      ['ISS (ZARYA)', 25544],
      ['NOAA 19', 33591],
      ['SL-8', null],
    ]);
  });

  test.each([
    ['', 5],
    ['noaa', ['NOAA 19']],
    ['335', ['NOAA 19']],
    ['25544', ['ISS (ZARYA)']],
    [' iss ', ['ISS', 'ISS (ZARYA)']],
  ])('search %j', (search, want) => {
    const got = filter_options(options, search).map((o) => o.name);
    if (typeof want === 'number') expect(got).toHaveLength(want);
    else expect(got).toEqual(want);
  });
});
