import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  AlertScheduler,
  alert_body,
  alert_url,
  ask_notification_permission,
  plan_alerts,
  plan_tonight_alerts,
  plan_transit_alerts,
  show_notification,
} from './alerts.js';
import { table_fetch } from './test_fakes.js';

const NOW = Date.parse('2026-12-16T18:00:00Z');
// Times written in a fixed locale and zone, so the expectations can be spelled out.
const W = { locale: 'en-GB', zone: 'UTC' };

const pass = (rise, extra = {}) => ({
  duration_s: 300.0,
  peak_alt_deg: 61.3,
  peak_dir: 'S',
  peak_utc: rise,
  rise_dir: 'SW',
  rise_utc: rise,
  set_dir: 'E',
  set_utc: rise,
  ...extra,
});

const passes_answer = (satellite, rises) => ({ days: 1.0, min_peak_alt_deg: 10.0, observer: 'Atlanta, GA', satellite, passes: rises.map((r) => pass(r)) });

const sighting = (rise, visible, extra = {}) =>
  pass(rise, {
    brightest_magnitude: visible ? -2.4 : null,
    visible,
    visible_start_utc: visible ? extra.visible_start_utc : null,
    visible_end_utc: null,
    visible_peak_alt_deg: visible ? 40.0 : null,
    sun_alt_deg: -12.0,
    track: [],
    ...extra,
  });

test.each([
  ['ISS (ZARYA)', false, '/api/v1/passes/ISS%20(ZARYA)?days=1&min_alt=10'],
  ['25544', true, '/api/v1/sightings/25544?days=1&min_alt=10&visible_only=true'],
])('%s (visible only: %s) asks %s', (name, visible_only, url) => {
  expect(alert_url(name, visible_only)).toBe(url);
});

describe('plan_alerts', () => {
  const settings = { minutes_before: 5, visible_only: false, now_ms: NOW, where: W };

  test('one alert per coming pass, minutes_before its rise; started passes are left out', () => {
    const answer = passes_answer('ISS (ZARYA)', ['2026-12-16T17:59:00Z', '2026-12-16T19:00:00Z', '2026-12-16T18:03:00Z']);
    const alerts = plan_alerts(answer, 'ISS', settings);
    expect(alerts.map((a) => [new Date(a.fire_at_ms).toISOString(), a.title])).toEqual([
      ['2026-12-16T18:55:00.000Z', 'ISS (ZARYA) at 19:00 UTC — in 5 min'],
      // Closer than five minutes: announced at once with the minutes left.
      ['2026-12-16T18:00:00.000Z', 'ISS (ZARYA) at 18:03 UTC — in 3 min'],
    ]);
    expect(alerts[0].body).toBe('SW → S → E, peak 61.3°');
  });

  test('visible_only: only visible passes, from the start of their visible span, with magnitude', () => {
    const answer = {
      name: 'ISS (ZARYA)',
      sightings: [sighting('2026-12-16T19:00:00Z', true, { visible_start_utc: '2026-12-16T19:02:30Z' }), sighting('2026-12-16T21:00:00Z', false)],
    };
    const alerts = plan_alerts(answer, 'ISS', { ...settings, visible_only: true, minutes_before: 10 });
    expect(alerts).toHaveLength(1);
    expect(new Date(alerts[0].fire_at_ms).toISOString()).toBe('2026-12-16T18:52:30.000Z');
    expect(alerts[0].title).toBe('ISS (ZARYA) at 19:02 UTC — in 10 min');
    expect(alerts[0].body).toBe('SW → S → E, peak 40°, mag −2.4');
  });

  test.each([[null], [{ error: "'X' not found" }], [{ passes: [pass('not a time')] }]])('nothing usable in %j: no alert', (answer) => {
    expect(plan_alerts(answer, 'X', settings)).toEqual([]);
  });

  test('tonight: any satellite at least as bright as the limit, from its visible start, the estimate marked', () => {
    const entry = (name, mag, kind, start) => ({
      ...sighting('2026-12-16T19:00:00Z', true, { visible_start_utc: start }),
      name,
      brightest_magnitude: mag,
      magnitude_kind: kind,
    });
    const answer = {
      sightings: [
        entry('ISS (ZARYA)', -2.4, 'known', '2026-12-16T19:02:30Z'),
        entry('CZ-4C R/B', 2.9, 'estimated', '2026-12-16T19:30:00Z'),
        entry('DIM', 3.4, 'estimated', '2026-12-16T19:40:00Z'),
        entry('UNKNOWN', null, null, '2026-12-16T19:50:00Z'),
      ],
    };
    const alerts = plan_tonight_alerts(answer, { ...settings, max_mag: 3 });
    expect(alerts.map((a) => [a.title, a.body])).toEqual([
      ['ISS (ZARYA) at 19:02 UTC — in 5 min', 'SW → S → E, peak 40°, mag −2.4'],
      ['CZ-4C R/B at 19:30 UTC — in 5 min', 'SW → S → E, peak 40°, mag ≈2.9'],
    ]);
    // The same pass from a chosen satellite's list is the same alert.
    const from_list = plan_alerts({ name: 'ISS (ZARYA)', sightings: [answer.sightings[0]] }, 'ISS', { ...settings, visible_only: true });
    expect(from_list[0].key).toBe(alerts[0].key);
  });

  test('transits: one per coming event, the instant to the second, where to stand and how old the elements are', () => {
    const answer = {
      transits: [
        { name: 'ISS (ZARYA)', body: 'moon', utc: '2026-12-16T17:59:00.00Z', transit: true, duration_s: 0.6 },
        { name: 'ISS (ZARYA)', body: 'sun', utc: '2026-12-16T19:42:21.37Z', transit: true, duration_s: 0.87, element_age_days: 1 },
        {
          name: 'TIANHE',
          body: 'moon',
          utc: '2026-12-16T22:10:05.00Z',
          transit: false,
          centre_line_km: 3.2,
          centre_line_azimuth_deg: 315,
          element_age_days: 4.25,
        },
      ],
    };
    const alerts = plan_transit_alerts(answer, settings);
    expect(alerts.map((a) => [new Date(a.fire_at_ms).toISOString(), a.title, a.body])).toEqual([
      ['2026-12-16T19:37:21.370Z', 'ISS (ZARYA) crosses the Sun at 19:42:21 UTC — in 5 min', 'transit here, 0.9 s'],
      [
        '2026-12-16T22:05:05.000Z',
        'TIANHE passes by the Moon at 22:10:05 UTC — in 5 min',
        'centre line 3.2 km NW · elements 4.3 days old — the line may be off by kilometres',
      ],
    ]);
    expect(plan_transit_alerts(null, settings)).toEqual([]);
  });

  test('the body leaves out what is not known', () => {
    expect(alert_body({ rise_dir: 'N', peak_dir: 'NE', set_dir: 'E', peak_alt_deg: null }, false)).toBe('N → NE → E');
  });
});

describe('AlertScheduler with fake timers', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  const enabled = (satellites, extra = {}) => ({ enabled: true, satellites, minutes_before: 5, visible_only: false, ...extra });

  function scheduler(table) {
    const net = table_fetch(table);
    const shown = [];
    const problems = [];
    const s = new AlertScheduler({
      where: W,
      notify: (a) => shown.push([new Date(Date.now()).toISOString(), a.title, a.body]),
      on_problems: (p) => problems.push(p),
    });
    return { s, net, shown, problems };
  }

  test('fires minutes_before each pass, once, and nothing when disabled', async () => {
    const { s, net, shown } = scheduler({
      '/api/v1/passes/ISS?days=1&min_alt=10': [200, passes_answer('ISS (ZARYA)', ['2026-12-16T18:30:00Z', '2026-12-16T20:07:00Z'])],
    });
    await s.apply(enabled(['ISS']));
    expect(net.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(24 * 60 * 1000);
    expect(shown).toEqual([]);
    await vi.advanceTimersByTimeAsync(60 * 1000);
    expect(shown).toEqual([['2026-12-16T18:25:00.000Z', 'ISS (ZARYA) at 18:30 UTC — in 5 min', 'SW → S → E, peak 61.3°']]);
    // The hourly refresh fetches the same passes again: the first is not announced twice.
    await vi.advanceTimersByTimeAsync(2 * 60 * 60 * 1000);
    expect(net.calls.length).toBeGreaterThanOrEqual(3);
    expect(shown.map((x) => x[0])).toEqual(['2026-12-16T18:25:00.000Z', '2026-12-16T20:02:00.000Z']);

    await s.apply({ ...enabled(['ISS']), enabled: false });
    const calls = net.calls.length;
    await vi.advanceTimersByTimeAsync(5 * 60 * 60 * 1000);
    expect(net.calls).toHaveLength(calls);
  });

  test('a changed setting replaces the pending timers', async () => {
    const { s, shown } = scheduler(() => [200, passes_answer('ISS (ZARYA)', ['2026-12-16T18:30:00Z'])]);
    await s.apply(enabled(['ISS']));
    await s.apply(enabled(['ISS'], { minutes_before: 20 }));
    await vi.advanceTimersByTimeAsync(30 * 60 * 1000);
    expect(shown.map((x) => [x[0], x[1]])).toEqual([['2026-12-16T18:10:00.000Z', 'ISS (ZARYA) at 18:30 UTC — in 20 min']]);
  });

  test('the same pass under two names is announced once; stop ends everything', async () => {
    const { s, shown } = scheduler(() => [200, passes_answer('ISS (ZARYA)', ['2026-12-16T18:30:00Z', '2026-12-16T18:50:00Z'])]);
    await s.apply(enabled(['ISS', '25544']));
    await vi.advanceTimersByTimeAsync(26 * 60 * 1000);
    expect(shown).toHaveLength(1);
    s.stop();
    await vi.advanceTimersByTimeAsync(3 * 60 * 60 * 1000);
    expect(shown).toHaveLength(1);
  });

  // One ISS pass: the chosen satellite's alert counts from its rise (18:30), Tonight's from
  // its visible start (18:38, the satellite leaving the Earth's shadow).
  test("a chosen satellite that is also one of Tonight's bright passes is announced once", async () => {
    const tonight = {
      sightings: [
        {
          ...sighting('2026-12-16T18:30:00Z', true, { visible_start_utc: '2026-12-16T18:38:00Z' }),
          name: 'ISS (ZARYA)',
          norad_id: 25544,
          magnitude_kind: 'known',
        },
      ],
    };
    const { s, shown } = scheduler((url) =>
      url.startsWith('/api/v1/passes/') ? [200, passes_answer('ISS (ZARYA)', ['2026-12-16T18:30:00Z'])] : [200, tonight],
    );
    await s.apply(enabled(['ISS'], { tonight_max_mag: 3 }));
    await vi.advanceTimersByTimeAsync(60 * 60 * 1000);
    expect(shown.map((x) => x[0])).toEqual(['2026-12-16T18:25:00.000Z']);
  });

  test('a satellite that cannot be asked is reported and the others still alert', async () => {
    const { s, shown, problems } = scheduler((url) => {
      if (url.includes('NOPE')) return [404, { error: "'NOPE' not found" }];
      if (url.includes('DOWN')) return new TypeError('Failed to fetch');
      return [200, passes_answer('HST', ['2026-12-16T18:10:00Z'])];
    });
    await s.apply(enabled(['NOPE', 'DOWN', 'HST']));
    expect(problems.at(-1)).toEqual(["NOPE: 'NOPE' not found", 'DOWN: Failed to fetch']);
    await vi.advanceTimersByTimeAsync(5 * 60 * 1000);
    expect(shown.map((x) => x[1])).toEqual(['HST at 18:10 UTC — in 5 min']);
  });

  test('tonight and transits are asked on their own, without the satellite list, and a refusal is reported', async () => {
    const { s, net, shown, problems } = scheduler((url) => {
      if (url.startsWith('/api/v1/transits')) return [503, { error: 'busy' }];
      return [
        200,
        { sightings: [{ ...sighting('2026-12-16T18:20:00Z', true, { visible_start_utc: '2026-12-16T18:21:00Z' }), name: 'HST', brightest_magnitude: 1.5 }] },
      ];
    });
    await s.apply({ ...enabled([]), enabled: false, tonight_max_mag: 2, transits: true });
    expect(net.calls.map((c) => c.url)).toEqual(['/api/v1/sightings?min_alt=10&max_mag=2', '/api/v1/transits?days=1&max_km=30']);
    expect(problems.at(-1)).toEqual(['Transits: busy']);
    await vi.advanceTimersByTimeAsync(20 * 60 * 1000);
    expect(shown.map((x) => x[1])).toEqual(['HST at 18:21 UTC — in 5 min']);
  });

  test('an answer that arrives after a newer setting is ignored', async () => {
    /** @type {(value?: unknown) => void} */
    let release = () => {};
    const slow = new Promise((r) => (release = r));
    vi.stubGlobal('fetch', async (url) => {
      if (url.includes('SLOW')) await slow;
      return new Response(JSON.stringify(passes_answer(url.includes('SLOW') ? 'SLOW' : 'FAST', ['2026-12-16T18:10:00Z'])), { status: 200 });
    });
    const shown = [];
    const s = new AlertScheduler({ where: W, notify: (a) => shown.push(a.title) });
    const first = s.apply(enabled(['SLOW']));
    await s.apply(enabled(['FAST']));
    release();
    await first;
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000);
    expect(shown).toEqual(['FAST at 18:10 UTC — in 5 min']);
  });
});

describe('notification permission', () => {
  class FakeNotification {
    static permission = 'default';
    static answer = 'granted';
    static shown = [];
    static async requestPermission() {
      FakeNotification.permission = FakeNotification.answer;
      return FakeNotification.answer;
    }
    constructor(title, options) {
      FakeNotification.shown.push([title, options]);
    }
  }

  test('shown only when granted; an undecided permission is asked for first', async () => {
    FakeNotification.answer = 'denied';
    expect(await show_notification({ title: 't', body: 'b', key: 'k' }, FakeNotification)).toBe(false);
    expect(await ask_notification_permission(FakeNotification)).toBe('denied');
    FakeNotification.permission = 'default';
    FakeNotification.answer = 'granted';
    expect(await show_notification({ title: 'ISS in 5 min', body: 'b', key: 'k' }, FakeNotification)).toBe(true);
    expect(FakeNotification.shown).toEqual([['ISS in 5 min', { body: 'b', tag: 'k' }]]);
    expect(await ask_notification_permission(undefined)).toBe('unsupported');
    expect(await show_notification({ title: 't' }, undefined)).toBe(false);
  });
});
