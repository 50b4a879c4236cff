import { beforeEach, describe, expect, test, vi } from 'vitest';
import { PassPanelState, build_candidates, filter_options, picker_options, request_sightings, waiting_text } from './passes.svelte.js';
import { sightings_url } from './api.js';
import { clock_text } from './time_format.js';
import { deferred_fetch, table_fetch } from './test_fakes.js';

beforeEach(() => localStorage.clear());

test.each([
  ['ISS', 14, '/api/v1/sightings/ISS?days=14&min_alt=10'],
  ['ISS (ZARYA)', 30, '/api/v1/sightings/ISS%20(ZARYA)?days=30&min_alt=10'],
  ['A/B?c#d', 14, '/api/v1/sightings/A%2FB%3Fc%23d?days=14&min_alt=10'],
])('name %s is sent as one path segment', (name, days, url) => {
  expect(sightings_url(name, days)).toBe(url);
});

test('until the element list comes, the picker offers the satellites up now: once each, code-unit order', () => {
  const sky = { satellites: [{ name: 'SL-8' }, { name: 'ISS' }, { name: 'SL-14' }, { name: 'ISS' }] };
  expect(build_candidates(sky)).toEqual(['ISS', 'SL-14', 'SL-8']);
  expect(build_candidates(null)).toEqual([]);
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
    expect(net.calls.filter((c) => c.url.startsWith('/api/v1/sightings/'))).toHaveLength(2);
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

test('with the element list still empty the first question waits for it, so the default name is never "not found"', async () => {
  let listed = 0;
  const { panel, net, timers } = panel_with((url) => {
    if (url === '/api/v1/tle/status') return [200, { count: listed, refused: false, last_error: null }];
    return listed > 0 ? [200, { name: 'ISS (ZARYA)', sightings: [], min_alt_deg: 10 }] : [404, { error: "'ISS' not found" }];
  });
  await panel.start();
  const asked = () => net.calls.filter((c) => c.url.startsWith('/api/v1/sightings/')).map((c) => c.url);
  expect(asked()).toEqual([]);
  expect(panel.error).toBeNull();
  expect(panel.waiting).toBe('Waiting for satellite data — the first download is under way');
  expect(timers).toHaveLength(0);
  listed = 1;
  await panel.elements_arrived();
  expect(asked()).toEqual(['/api/v1/sightings/ISS?days=14&min_alt=10']);
  expect(panel.title).toBe('ISS (ZARYA) Passes');
  // Once asked, a later arrival with an answer on screen asks nothing more.
  await panel.elements_arrived();
  expect(asked()).toHaveLength(1);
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

  test('the picker offers only what exists: the element list once it has come; Enter takes the first match', async () => {
    const sky = { satellites: [{ name: 'AQUA' }] };
    const satellites = [
      { name: 'ISS (ZARYA)', norad_id: 25544, element_age_days: 0.5 },
      { name: 'NOAA 19', norad_id: 33591, element_age_days: 1 },
    ];
    const { panel, net } = panel_with((url) => (url === '/api/v1/satellites' ? [200, satellites] : [200, result]), sky);
    panel.toggle_picker();
    expect(panel.options.map((o) => o.name)).toEqual(['AQUA']);
    await new Promise((r) => setTimeout(r, 0));
    expect(panel.options.map((o) => o.name)).toEqual(['ISS (ZARYA)', 'NOAA 19']);
    panel.search = ' noaa ';
    await panel.go();
    expect(net.calls.at(-1).url).toBe('/api/v1/sightings/33591?days=14&min_alt=10');
    expect(panel.search).toBe('');
    panel.search = ' 99999 ';
    await panel.go();
    expect(net.calls.at(-1).url).toBe('/api/v1/sightings/99999?days=14&min_alt=10');
  });
});

describe('answers and memory', () => {
  const answer = (name) => ({ name, sightings: [], min_alt_deg: 10 });

  test('each request asks once; a new one aborts the one under way, whose late answer is not shown', async () => {
    const net = deferred_fetch();
    const signals = new Map();
    vi.stubGlobal('fetch', (url, init) => {
      signals.set(url, init?.signal);
      return net.fetchImpl(url);
    });
    const seen = [];
    const panel = new PassPanelState({ on_result: (r) => seen.push(r?.name ?? null) });
    const first = panel.fetch_passes();
    const second = panel.set_days(30);
    expect([...net.pending.keys()]).toEqual([sightings_url('ISS', 14), sightings_url('ISS', 30)]);
    expect(signals.get(sightings_url('ISS', 14)).aborted).toBe(true);
    expect(signals.get(sightings_url('ISS', 30)).aborted).toBe(false);
    net.answer(sightings_url('ISS', 30), 200, answer('thirty'));
    await second;
    net.answer(sightings_url('ISS', 14), 200, answer('fourteen'));
    await first;
    expect(panel.result.name).toBe('thirty');
    expect(seen).toEqual(['thirty']);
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

describe('waiting for element sets', () => {
  const result = { name: 'ISS (ZARYA)', sightings: [], min_alt_deg: 10 };
  const status = (extra) => ({
    source: 'none',
    count: 0,
    downloaded_utc: null,
    last_attempt_utc: null,
    last_error: '',
    refused: false,
    next_attempt_utc: null,
    ...extra,
  });
  const next = '2026-12-16T20:31:00Z';
  const at = clock_text(Date.parse(next));

  test.each([
    ['a list that has entries says nothing', status({ count: 12 }), null],
    ['no answer says nothing', null, null],
    ['the first download under way', status({}), 'Waiting for satellite data — the first download is under way'],
    [
      'an unreachable service, with the next try',
      status({ last_error: 'Could not connect', next_attempt_utc: next }),
      `Waiting for satellite data — the element service could not be reached; next try ${at}`,
    ],
    [
      'a refusal, with its reason',
      status({ last_error: '403', refused: true, next_attempt_utc: next }),
      `Waiting for satellite data — the element service refused the download (403); next try ${at}`,
    ],
  ])('%s', (_, answer, want) => {
    expect(waiting_text(answer)).toBe(want);
  });

  test('"not found" while the list is empty says why; the list filling asks again', async () => {
    let count = 0;
    const { panel, net } = panel_with((url) =>
      url === '/api/v1/tle/status'
        ? [200, status({ count, last_error: 'Could not connect', next_attempt_utc: next })]
        : count
          ? [200, result]
          : [404, { error: "'ISS' not found" }],
    );
    await panel.start();
    expect(panel.waiting).toBe(`Waiting for satellite data — the element service could not be reached; next try ${at}`);
    count = 5;
    await panel.elements_arrived();
    expect(panel.waiting).toBeNull();
    expect(panel.error).toBeNull();
    expect(panel.result.name).toBe('ISS (ZARYA)');
    const asked = net.calls.length;
    await panel.elements_arrived();
    expect(net.calls).toHaveLength(asked);
  });
});
