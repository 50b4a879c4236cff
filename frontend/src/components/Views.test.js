import { afterEach, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import TonightView from './TonightView.svelte';
import TransitsView from './TransitsView.svelte';
import ViewTabs from './ViewTabs.svelte';
import PassPanel from './PassPanel.svelte';
import { deferred_fetch, table_fetch, transit_event as sample_transit } from '../lib/test_fakes.js';
import { elements } from '../lib/state/elements.svelte.js';
import { observer } from '../lib/state/observer.svelte.js';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const settle = () => new Promise((r) => setTimeout(r, 0));

// As the view's tests first wrote it: the Moon a little lower, the satellite sunlit.
const transit_event = (extra) => sample_transit({ body_alt_deg: 41.2, sunlit: true, ...extra });
const transits_answer = {
  days: 30,
  max_km: 30,
  observer: 'Atlanta, GA',
  transits: [
    transit_event({}),
    transit_event({ body: 'sun', sunlit: null, transit: true, duration_s: 0.87, separation_arcmin: 4, utc: '2027-01-03T16:05:10.00Z', element_age_days: 6.5 }),
  ],
};

test('Transits lists each event with its words and a picture of the disc, and asks again for another distance', async () => {
  const net = table_fetch((url) => [200, url.includes('max_km=10') ? { ...transits_answer, max_km: 10, transits: [] } : transits_answer]);
  render(TransitsView);
  await settle();
  expect(net.calls.map((c) => c.url)).toEqual(['/api/v1/transits?days=30&max_km=30']);
  const events = screen.getAllByTestId('transit-event');
  expect(events).toHaveLength(2);
  expect(within(events[0]).getByText('centre line 3.2 km NW')).toBeTruthy();
  expect(within(events[0]).getByRole('img').getAttribute('data-look')).toBe('bright');
  expect(within(events[1]).getByText('transit here, 0.9 s')).toBeTruthy();
  expect(within(events[1]).getByRole('img', { name: /^The satellite's path across the Sun's disc, 0\.9 s on the disc\./ })).toBeTruthy();
  expect(within(events[1]).getByText('elements 6.5 days old — the line may be off by kilometres').getAttribute('role')).toBe('note');
  // Only a transit draws a chord on the disc.
  expect(events[0].querySelector('line.chord')).toBeNull();
  expect(events[1].querySelector('line.chord')).not.toBeNull();

  // Each event is its own calendar file, asked as the list was.
  const links = events.map((e) => within(e).getByRole('link', { name: /^Add to calendar: / }));
  expect(links.map((a) => a.getAttribute('href'))).toEqual([
    `/api/v1/transits/25544.ics?days=30&max_km=30&at=${encodeURIComponent(transits_answer.transits[0].utc)}`,
    '/api/v1/transits/25544.ics?days=30&max_km=30&at=2027-01-03T16%3A05%3A10.00Z',
  ]);
  expect(links.every((a) => a.hasAttribute('download'))).toBe(true);

  await fireEvent.click(screen.getByRole('button', { name: '10 km' }));
  await settle();
  expect(screen.getByText('No transits of the Sun or the Moon within 10 km in the next 30 days.')).toBeTruthy();
});

test('every Sun event, its picture and the list around it warn about looking at the Sun; the Moon alone needs no warning', async () => {
  const warning = 'Never look at the Sun without a certified solar filter, and photograph it only through one.';
  const moon_only = { ...transits_answer, transits: [transit_event({})] };
  const net = table_fetch((url) => [200, url.includes('max_km=10') ? moon_only : transits_answer]);
  render(TransitsView);
  await settle();
  const [moon, sun] = screen.getAllByTestId('transit-event');
  expect(within(sun).getByText(warning).getAttribute('role')).toBe('note');
  expect(within(sun).getByRole('img').getAttribute('aria-label')).toContain(warning);
  expect(sun.querySelector('svg title')?.textContent).toContain(warning);
  expect(screen.getByTestId('sun-safety').textContent).toBe(warning);
  // Nothing on the page closes it.
  expect(screen.getByTestId('sun-safety').querySelector('button')).toBeNull();
  expect(within(moon).queryByText(warning)).toBeNull();
  expect(within(moon).getByRole('img').getAttribute('aria-label')).not.toContain('filter');

  await fireEvent.click(screen.getByRole('button', { name: '10 km' }));
  await settle();
  expect(net.calls.at(-1).url).toContain('max_km=10');
  expect(screen.getAllByTestId('transit-event')).toHaveLength(1);
  expect(screen.queryByTestId('sun-safety')).toBeNull();
  expect(screen.queryByText(warning)).toBeNull();
});

test("a satellite filter on Transits shows one satellite's events and gives every event back", async () => {
  const answer = {
    ...transits_answer,
    transits: [
      transit_event({ name: 'STARLINK-1007', utc: '2027-01-01T10:00:00.00Z' }),
      transit_event({ name: 'ISS (ZARYA)', utc: '2027-01-02T10:00:00.00Z' }),
      transit_event({ name: 'STARLINK-1007', utc: '2027-01-03T10:00:00.00Z' }),
      transit_event({ name: 'ISS (ZARYA)', body: 'sun', sunlit: null, utc: '2027-01-04T10:00:00.00Z' }),
    ],
  };
  table_fetch(() => [200, answer]);
  render(TransitsView);
  await settle();
  const filter = /** @type {HTMLSelectElement} */ (screen.getByRole('combobox', { name: /satellite/ }));
  expect([...filter.options].map((o) => o.textContent)).toEqual(['all 2', 'ISS (ZARYA)', 'STARLINK-1007']);
  expect(screen.getAllByTestId('transit-event')).toHaveLength(4);
  await fireEvent.change(filter, { target: { value: 'ISS (ZARYA)' } });
  const shown = screen.getAllByTestId('transit-event');
  expect(shown.map((e) => e.querySelector('.what')?.textContent)).toEqual(['Moon · ISS (ZARYA)', 'Sun · ISS (ZARYA)']);
  expect(screen.getByText(/2 events within 30 km/).textContent).toContain('· ISS (ZARYA)');
  await fireEvent.change(filter, { target: { value: '' } });
  expect(screen.getAllByTestId('transit-event')).toHaveLength(4);
});

test('Transits says plainly when the search fails', async () => {
  table_fetch(() => [400, { error: "'max_km' must be a number" }]);
  render(TransitsView);
  await settle();
  expect(screen.getByRole('alert').textContent).toBe("Transits could not be found: 'max_km' must be a number");
});

const entry = (name, mag, kind, start, end, extra = {}) => ({
  brightest_magnitude: mag,
  duration_s: 400,
  ends_in_shadow: false,
  magnitude_kind: kind,
  name,
  norad_id: name.length,
  peak_alt_deg: 57,
  peak_dir: 'NW',
  peak_utc: start,
  rise_dir: 'W',
  rise_utc: start,
  set_dir: 'NE',
  set_utc: end,
  sun_alt_deg: -14,
  track: [
    [0, 12, 270, true],
    [120, 57, 315, true],
    [240, 15, 45, true],
  ],
  visible: true,
  visible_end_utc: end,
  visible_peak_alt_deg: 57,
  visible_start_utc: start,
  ...extra,
});
const now = Date.parse('2026-12-18T23:02:00Z');
const tonight_answer = {
  from_utc: '2026-12-18T22:00:00Z',
  to_utc: '2026-12-19T12:30:00Z',
  sun_alt_deg: -6,
  min_alt_deg: 10,
  sightings: [
    entry('ISS (ZARYA)', -3.1, 'known', '2026-12-18T23:00:00Z', '2026-12-18T23:04:00Z'),
    entry('CZ-4C R/B', 2.9, 'estimated', '2026-12-18T23:30:00Z', '2026-12-18T23:34:00Z', { ends_in_shadow: true }),
    entry('CUBESAT', null, null, '2026-12-19T01:00:00Z', '2026-12-19T01:04:00Z'),
  ],
};
const night = {
  kind: 'normal',
  latitude_deg: 33.7,
  sunset_utc: '2026-12-18T22:33:00Z',
  sunrise_utc: '2026-12-19T12:34:00Z',
  sun_lowest_altitude_deg: -79.4,
  moon_phase: 'full',
  moon_illuminated_fraction: 1,
  planets: [],
};

/** @param {any} [sightings] an answer, or the status of a refusal */
function tonight_net(sightings = tonight_answer, night_answer = night) {
  return table_fetch((url) => {
    if (url === '/api/v1/night') return [200, night_answer];
    if (url.startsWith('/api/v1/sightings?min_alt=10')) return typeof sightings === 'number' ? [sightings, { error: 'not found' }] : [200, sightings];
    return [404, ''];
  });
}

test('Tonight: the night, every pass in order with its magnitude, "now", the filter and the choice', async () => {
  const net = tonight_net();
  const picked = [];
  render(TonightView, { now_ms: now, onselectpass: (s) => picked.push(s) });
  await settle();
  expect(screen.getByTestId('night-lines').textContent).toContain('Moon: full, 100% lit');
  // What the naked eye can see first; every pass one click away.
  expect(net.calls.map((c) => c.url)).toContain('/api/v1/sightings?min_alt=10&max_mag=4.5&limit=200');
  expect(screen.getByText('2 visible passes brighter than 4.5')).toBeTruthy();
  // The list as a calendar file, asked as the list is.
  const calendar = () => screen.getByRole('link', { name: 'Add to calendar: every pass of this list' });
  expect(calendar().getAttribute('href')).toBe('/api/v1/sightings.ics?min_alt=10&max_mag=4.5&limit=200');
  expect(calendar().hasAttribute('download')).toBe(true);
  await fireEvent.click(screen.getByRole('button', { name: 'all' }));
  await settle();
  expect(net.calls.at(-1).url).toBe('/api/v1/sightings?min_alt=10&limit=200');
  expect(calendar().getAttribute('href')).toBe('/api/v1/sightings.ics?min_alt=10&limit=200');
  const rows = screen.getAllByRole('button', { pressed: false }).filter((b) => b.classList.contains('pass'));
  expect(rows.map((r) => r.querySelector('.when')?.textContent)).toEqual(['ISS (ZARYA)', 'CZ-4C R/B', 'CUBESAT']);
  expect(rows[0].querySelector('.badge')?.textContent).toBe('now');
  expect(rows[1].querySelector('.badge')).toBeNull();
  expect(rows[1].querySelector('.mag')?.textContent).toBe('mag ≈2.9');
  expect(rows[1].textContent).toContain('(enters shadow)');
  expect(rows[2].querySelector('.mag')).toBeNull();

  await fireEvent.click(screen.getByRole('button', { name: 'brighter than 3' }));
  expect(screen.getByText('2 visible passes brighter than 3')).toBeTruthy();
  await fireEvent.click(screen.getByRole('button', { name: 'brighter than 2' }));
  expect(screen.getByText('1 visible pass brighter than 2')).toBeTruthy();

  await fireEvent.click(screen.getByText('ISS (ZARYA)'));
  expect(picked).toEqual([{ key: '2026-12-18T23:00:00Z', satellite: 'ISS (ZARYA)', sighting: tonight_answer.sightings[0] }]);
});

test('Tonight says when the list stopped at the limit', async () => {
  const many = Array.from({ length: 200 }, (_, i) =>
    entry(`SAT ${i}`, 2, 'known', new Date(Date.parse('2026-12-18T23:00:00Z') + i * 60000).toISOString().replace('.000Z', 'Z'), '2026-12-19T05:00:00Z'),
  );
  tonight_net({ ...tonight_answer, sightings: many });
  render(TonightView, { now_ms: now });
  await settle();
  expect(screen.getByTestId('tonight-cut').textContent).toBe('first 200 — narrow the filter');
});

test.each([
  [
    'a white night',
    { ...tonight_answer, sightings: [] },
    { ...night, latitude_deg: 69.6, sun_lowest_altitude_deg: -2.7 },
    'The sky does not get dark enough tonight at 69.6° N.',
  ],
  ['nothing bright', { ...tonight_answer, sightings: [] }, night, 'No visible passes brighter than 4.5 tonight.'],
])('Tonight with %s says why the list is empty', async (_, answer, night_answer, want) => {
  tonight_net(answer, night_answer);
  render(TonightView, { now_ms: now });
  await settle();
  expect(screen.getByTestId('tonight-empty').textContent).toBe(want);
});

test('Tonight against a backend without the list says so', async () => {
  tonight_net(404);
  render(TonightView, { now_ms: now });
  await settle();
  expect(screen.getByRole('alert').textContent).toBe("This backend cannot list every satellite's passes yet.");
});

test('the tab strip moves with the arrow keys and takes the focus along', async () => {
  const chosen = [];
  const { rerender } = render(ViewTabs, { selected: 'one', onselect: (id) => chosen.push(id) });
  const tabs = screen.getAllByRole('tab');
  expect(tabs.map((t) => [t.textContent, t.getAttribute('aria-selected'), t.tabIndex])).toEqual([
    ['One satellite', 'true', 0],
    ['Tonight', 'false', -1],
    ['Transits', 'false', -1],
    ['Radio', 'false', -1],
  ]);
  await fireEvent.keyDown(tabs[0], { key: 'ArrowLeft' });
  expect(chosen).toEqual(['radio']);
  await rerender({ selected: 'radio' });
  await fireEvent.keyDown(tabs[3], { key: 'ArrowRight' });
  await fireEvent.click(tabs[1]);
  expect(chosen).toEqual(['radio', 'one', 'tonight']);
});

test('the pass panel with "Visible only" says when the sky never gets dark instead of an empty list', async () => {
  localStorage.setItem('orvane.passes.visible_only', 'true');
  const answer = {
    days: 14,
    element_age_days: 1,
    min_alt_deg: 10,
    name: 'ISS (ZARYA)',
    norad_id: 25544,
    observer: 'Tromsø',
    sun_alt_deg: -6,
    sightings: [{ ...entry('ISS (ZARYA)', null, null, '2026-06-20T23:00:00Z', '2026-06-20T23:04:00Z'), visible: false }],
  };
  const net = table_fetch((url) => {
    if (url === '/api/v1/night') return [200, { ...night, kind: 'midnight_sun', latitude_deg: 69.6, sun_lowest_altitude_deg: 2.9 }];
    if (url.startsWith('/api/v1/sightings/ISS')) return [200, answer];
    return [503, ''];
  });
  render(PassPanel);
  await settle();
  await settle();
  expect(net.calls.map((c) => c.url).filter((u) => u !== '/api/v1/tle/status')).toEqual(['/api/v1/sightings/ISS?days=14&min_alt=10', '/api/v1/night']);
  expect(screen.getByRole('status').textContent).toBe('The sky does not get dark enough tonight at 69.6° N.');
});

test.each([
  ['Transits', () => render(TransitsView), '/api/v1/transits?days=30&max_km=30'],
  ['Tonight', () => render(TonightView, { now_ms: now }), '/api/v1/sightings?min_alt=10&max_mag=4.5&limit=200'],
])('%s asks again on its own when the observer moves, not for a fresh copy of the same one', async (_, draw, url) => {
  const net = table_fetch(() => [503, '']);
  const home = { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0.0 };
  observer.take(home);
  draw();
  await settle();
  const asked = () => net.calls.filter((c) => c.url === url).length;
  expect(asked()).toBe(1);
  observer.take({ ...home });
  await settle();
  expect(asked()).toBe(1);
  observer.take({ ...home, latitude_deg: 40.75 });
  await settle();
  expect(asked()).toBe(2);
});

test.each([
  ['nothing kept', {}, '/api/v1/transits?days=30&max_km=30', ['30d', '30 km'], '/api/v1/sightings?min_alt=10&max_mag=4.5&limit=200', 'brighter than 4.5'],
  [
    'choices kept',
    { 'transits.days': '14', 'transits.max_km': '10', 'tonight.max_mag': '3' },
    '/api/v1/transits?days=14&max_km=10',
    ['14d', '10 km'],
    '/api/v1/sightings?min_alt=10&max_mag=3&limit=200',
    'brighter than 3',
  ],
  // "all", chosen before the default became a brightness, stays "all".
  ['"all" kept', { 'tonight.max_mag': 'null' }, '/api/v1/transits?days=30&max_km=30', ['30d', '30 km'], '/api/v1/sightings?min_alt=10&limit=200', 'all'],
  // A choice the page no longer offers, or no JSON at all, is the default again.
  [
    'choices no longer offered',
    { 'transits.days': '7', 'transits.max_km': '"far"', 'tonight.max_mag': '{' },
    '/api/v1/transits?days=30&max_km=30',
    ['30d', '30 km'],
    '/api/v1/sightings?min_alt=10&max_mag=4.5&limit=200',
    'brighter than 4.5',
  ],
])('Transits and Tonight start from the choices of the last visit: %s', async (_, kept, transits_url, transits_pressed, tonight_url, tonight_pressed) => {
  for (const [key, text] of Object.entries(kept)) localStorage.setItem(`orvane.${key}`, text);
  const net = table_fetch(() => [503, '']);
  render(TransitsView);
  render(TonightView, { now_ms: now });
  await settle();
  expect(net.calls.map((c) => c.url)).toEqual(expect.arrayContaining([transits_url, tonight_url]));
  const pressed = screen.getAllByRole('button', { pressed: true }).map((b) => b.textContent);
  expect(pressed).toEqual([...transits_pressed, tonight_pressed]);
});

test('a choice made in Transits or Tonight is there at the next visit', async () => {
  table_fetch(() => [503, '']);
  render(TransitsView);
  render(TonightView, { now_ms: now });
  await settle();
  await fireEvent.click(screen.getByRole('button', { name: '14d' }));
  await fireEvent.click(screen.getByRole('button', { name: '100 km' }));
  await fireEvent.click(screen.getByRole('button', { name: 'brighter than 2' }));
  cleanup();
  const net = table_fetch(() => [503, '']);
  render(TransitsView);
  render(TonightView, { now_ms: now });
  await settle();
  expect(net.calls.map((c) => c.url).sort()).toEqual([
    '/api/v1/night',
    '/api/v1/sightings?min_alt=10&max_mag=2&limit=200',
    '/api/v1/transits?days=14&max_km=100',
  ]);
});

test('with a big list, Transits starts with the watched satellites, says so above the list, and searches all when asked', async () => {
  const watched = { ...transits_answer, satellites: 'watched', searched: 163 };
  const all = { ...transits_answer, transits: [transit_event({})], truncated: true, total: 1870 };
  const net = table_fetch((url) => [200, url.includes('satellites=watched') ? watched : all]);
  elements.count = 6023;
  try {
    render(TransitsView);
    await settle();
    expect(net.calls.map((c) => c.url)).toEqual(['/api/v1/transits?days=30&max_km=30&satellites=watched']);
    expect(screen.getByTestId('transit-scope').textContent).toMatch(/^The satellites you watch and the visual group \(163 satellites of 6,023\)/);
    await fireEvent.click(screen.getByRole('button', { name: /search all 6,023 satellites/ }));
    await settle();
    expect(net.calls.at(-1).url).toBe('/api/v1/transits?days=30&max_km=30');
    expect(screen.getByTestId('transit-scope').textContent).toMatch(/^All 6,023 satellites/);
    expect(screen.getByTestId('transits-cut').textContent).toBe('first 1 of 1,870 events — narrow the filter');
  } finally {
    elements.count = null;
  }
});

test('a new question on Transits aborts the one under way, and stop ends a slow search keeping the last list', async () => {
  const net = deferred_fetch();
  const signals = new Map();
  vi.stubGlobal('fetch', (url, init) => {
    signals.set(url, init?.signal);
    return net.fetchImpl(url);
  });
  render(TransitsView);
  await settle();
  const first = '/api/v1/transits?days=30&max_km=30';
  expect(screen.getByRole('status').textContent).toMatch(/Searching every satellite/);
  await fireEvent.click(screen.getByRole('button', { name: '10 km' }));
  expect(signals.get(first).aborted).toBe(true);
  const second = '/api/v1/transits?days=30&max_km=10';
  expect(signals.get(second).aborted).toBe(false);
  net.answer(second, 200, { ...transits_answer, max_km: 10 });
  await settle();
  expect(screen.getAllByTestId('transit-event')).toHaveLength(2);

  await fireEvent.click(screen.getByRole('button', { name: '100 km' }));
  const third = '/api/v1/transits?days=30&max_km=100';
  await fireEvent.click(screen.getByRole('button', { name: 'stop' }));
  expect(signals.get(third).aborted).toBe(true);
  expect(screen.getByRole('status').textContent).toMatch(/The search was stopped; the list below is the one before it/);
  expect(screen.getAllByTestId('transit-event')).toHaveLength(2);
});

test("Tonight's slow search can be stopped: the request is aborted and the view says so", async () => {
  const net = deferred_fetch();
  const signals = new Map();
  vi.stubGlobal('fetch', (url, init) => {
    signals.set(url, init?.signal);
    return net.fetchImpl(url);
  });
  render(TonightView);
  await settle();
  const asked = [...signals.keys()].find((u) => u.startsWith('/api/v1/sightings'));
  expect(asked).toBe('/api/v1/sightings?min_alt=10&max_mag=4.5&limit=200');
  await fireEvent.click(screen.getByRole('button', { name: 'stop' }));
  expect(signals.get(asked).aborted).toBe(true);
  expect(screen.getByText('The search was stopped.')).toBeTruthy();
});
