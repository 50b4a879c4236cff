import { describe, expect, test } from 'vitest';
import {
  TimeMode,
  banner_text,
  escape_returns_to_live,
  local_datetime_text,
  parse_local_datetime,
  relative_text,
  HOUR_MS,
  MINUTE_MS,
  OUT_OF_RANGE_TEXT,
} from './time_mode.svelte.js';
import { sky_at_url } from './api.js';
import { clock_text } from './time_format.js';
import { deferred_fetch } from './test_fakes.js';

test.each([
  [0, 'now'],
  [59e3, 'now'],
  [-59e3, 'now'],
  [90e3, 'in 2 min'],
  [2 * HOUR_MS + 14 * MINUTE_MS, 'in 2 h 14 min'],
  [2 * HOUR_MS + 14 * MINUTE_MS + 29e3, 'in 2 h 14 min'],
  [HOUR_MS, 'in 1 h 0 min'],
  [-14 * MINUTE_MS, '14 min ago'],
  [(3 * 24 + 4) * HOUR_MS, 'in 3 d 4 h'],
  [-(30 * 24) * HOUR_MS, '30 d 0 h ago'],
])('relative_text(%d) is %s', (delta, want) => {
  expect(relative_text(delta)).toBe(want);
});

describe('banner_text', () => {
  const W = { locale: 'en-GB', zone: 'UTC' };
  const now = Date.UTC(2026, 11, 16, 18, 50, 0);
  test('same day: the time of day and how far away it is', () => {
    const at = Date.UTC(2026, 11, 16, 21, 4, 12);
    expect(banner_text(at, now, W)).toBe('Sky at 21:04:12 UTC (in 2 h 14 min)');
    expect(banner_text(now - 5 * MINUTE_MS, now, W)).toBe('Sky at 18:45:00 UTC (5 min ago)');
  });
  test('another day names the day too', () => {
    const at = Date.UTC(2026, 11, 17, 6, 0, 0);
    expect(banner_text(at, now, W)).toBe('Sky at Thu 17 Dec 06:00:00 UTC (in 11 h 10 min)');
    expect(banner_text(at, now, { locale: 'en-US', zone: 'America/New_York' })).toBe('Sky at Thu, Dec 17 01:00:00 AM EST (in 11 h 10 min)');
  });
});

describe('parse_local_datetime', () => {
  test.each([
    ['2026-12-16 21:04', new Date(2026, 11, 16, 21, 4, 0)],
    ['2026-12-16T21:04:12', new Date(2026, 11, 16, 21, 4, 12)],
    ['  2028-02-29 00:00  ', new Date(2028, 1, 29, 0, 0, 0)],
  ])('%s is read as local time', (text, want) => {
    expect(parse_local_datetime(text)).toEqual({ ms: want.getTime() });
  });
  test.each([
    ['', /write it as YYYY-MM-DD HH:MM/],
    ['tomorrow evening', /write it as YYYY-MM-DD HH:MM/],
    ['16/12/2026 21:04', /write it as/],
    ['2026-12-16 9:04', /write it as/],
    ['2026-02-30 21:04', /No such date or time: 2026-02-30 21:04/],
    ['2026-12-16 25:00', /No such date or time/],
  ])('%j is refused with a message', (text, message) => {
    expect(parse_local_datetime(text).error).toMatch(message);
  });
});

test('sky_at_url sends whole seconds as Z instants', () => {
  expect(sky_at_url(Date.UTC(2026, 11, 16, 21, 4, 12))).toBe('/api/v1/sky/at?utc=2026-12-16T21%3A04%3A12Z');
  expect(sky_at_url(Date.UTC(2026, 11, 16, 21, 4, 12, 500))).toBe('/api/v1/sky/at?utc=2026-12-16T21%3A04%3A12.500Z');
});

test.each([
  [{ key: 'Escape' }, false, false, true],
  [{ key: 'Escape' }, true, false, false],
  [{ key: 'Escape' }, false, true, false],
  [{ key: 'Enter' }, false, false, false],
])('escape_returns_to_live(%j, live=%s, dialog=%s) is %s', (event, live, dialog, want) => {
  expect(escape_returns_to_live(event, live, dialog)).toBe(want);
});

describe('TimeMode', () => {
  const NOW = Date.UTC(2026, 11, 16, 18, 0, 0);
  const live_sky = { timestamp_utc: 'live' };
  const make = () => {
    const net = deferred_fetch();
    const mode = new TimeMode({ now: () => NOW });
    return { net, mode };
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));

  test('a step leaves live mode; the sky on screen stays until the chosen one arrives, whatever the stream sends', async () => {
    const { net, mode } = make();
    expect(mode.shown(live_sky)).toBe(live_sky);
    const done = mode.step(10 * MINUTE_MS, live_sky);
    expect(mode.live).toBe(false);
    expect(mode.at_ms).toBe(NOW + 10 * MINUTE_MS);
    expect(mode.shown({ timestamp_utc: 'newer live' })).toBe(live_sky);
    const url = sky_at_url(NOW + 10 * MINUTE_MS);
    net.answer(url, 200, { timestamp_utc: 'at' });
    expect(await done).toBe(true);
    expect(mode.shown({ timestamp_utc: 'newer live' })).toEqual({ timestamp_utc: 'at' });

    // The next step counts from the chosen instant, not from now.
    const second = mode.step(-HOUR_MS, null);
    expect(mode.at_ms).toBe(NOW - 50 * MINUTE_MS);
    net.answer(sky_at_url(NOW - 50 * MINUTE_MS), 200, { timestamp_utc: 'at2' });
    await second;

    mode.back_to_live();
    expect(mode.live).toBe(true);
    expect(mode.shown(live_sky)).toBe(live_sky);
  });

  test("a refused instant puts the previous mode back and shows the backend's reason", async () => {
    const { net, mode } = make();
    const done = mode.go_to(NOW + HOUR_MS, live_sky);
    net.answer(sky_at_url(NOW + HOUR_MS), 400, '`utc` must lie within 30 days of now');
    expect(await done).toBe(false);
    expect(mode.live).toBe(true);
    expect(mode.error).toBe('Could not show the sky at that time: `utc` must lie within 30 days of now');
  });

  test('beyond 30 days nothing is asked; a network failure is reported', async () => {
    const { net, mode } = make();
    expect(await mode.go_to(NOW + 31 * 24 * HOUR_MS, live_sky)).toBe(false);
    expect(mode.error).toBe(OUT_OF_RANGE_TEXT);
    expect(net.pending.size).toBe(0);
    const done = mode.go_to(NOW + HOUR_MS, live_sky);
    net.fail(sky_at_url(NOW + HOUR_MS));
    expect(await done).toBe(false);
    expect(mode.error).toMatch(/Failed to fetch/);
  });

  test('an answer arriving after the return to live is dropped', async () => {
    const { net, mode } = make();
    const done = mode.go_to(NOW + HOUR_MS, live_sky);
    mode.back_to_live();
    net.answer(sky_at_url(NOW + HOUR_MS), 200, { timestamp_utc: 'late' });
    await done;
    await settle();
    expect(mode.live).toBe(true);
    expect(mode.shown(live_sky)).toBe(live_sky);
    expect(mode.loading).toBe(false);
  });
});

describe('one clock for the field and every time written', () => {
  // 21:04 on 16 Dec 2026 in the computer's zone (the tests run without a shown zone).
  const at = new Date(2026, 11, 16, 21, 4, 0).getTime();
  const morning = new Date(2026, 11, 16, 0, 30, 0).getTime();
  test.each([
    // locale, the field at 21:04, at 00:30
    ['en-US', '2026-12-16 09:04 PM', '2026-12-16 12:30 AM'],
    ['en-GB', '2026-12-16 21:04', '2026-12-16 00:30'],
    ['de-DE', '2026-12-16 21:04', '2026-12-16 00:30'],
    ['en-AU', '2026-12-16 09:04 pm', '2026-12-16 12:30 am'],
  ])('%s: the field is written on the clock the page writes times on, and read back', (locale, evening_text, morning_text) => {
    expect(local_datetime_text(at, { locale })).toBe(evening_text);
    expect(local_datetime_text(morning, { locale })).toBe(morning_text);
    // The same hours as the page's other times.
    const clock = clock_text(at, { locale, zone_name: false });
    expect(evening_text.endsWith(clock)).toBe(true);
    expect(parse_local_datetime(evening_text, { locale })).toEqual({ ms: at });
    expect(parse_local_datetime(morning_text, { locale })).toEqual({ ms: morning });
  });

  test.each([
    ['2026-12-16 09:04 pm', 21],
    ['2026-12-16 09:04 p.m.', 21],
    ['2026-12-16 12:04 PM', 12],
    ['2026-12-16 12:04 AM', 0],
    ['2026-12-16 21:04', 21],
  ])('%s is read on any locale', (text, hour) => {
    for (const locale of ['en-US', 'en-GB']) expect(parse_local_datetime(text, { locale })).toEqual({ ms: new Date(2026, 11, 16, hour, 4, 0).getTime() });
  });

  test.each([['2026-12-16 13:04 PM'], ['2026-12-16 00:04 AM'], ['2026-12-16 09:04 tea']])('%s is refused', (text) => {
    expect(parse_local_datetime(text, { locale: 'en-US' }).error).toMatch(/^No such date or time/);
  });
});
