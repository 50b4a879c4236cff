import { afterEach, expect, test, vi } from 'vitest';
import { start_alerts } from './alerts.svelte.js';
import { observer } from './observer.svelte.js';
import { settings } from './settings.svelte.js';
import { table_fetch } from '../test_fakes.js';

afterEach(() => vi.useRealTimers());

const off = { remember_location: false, offline_elements: false, alerts: { enabled: false, satellites: [], minutes_before: 5, visible_only: false } };

test('stored alerts are scheduled at once, kept through another member saved, and asked again when the observer moves', async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(Date.parse('2026-12-16T18:00:00Z'));
  const on = { ...off, alerts: { enabled: true, satellites: ['ISS'], minutes_before: 5, visible_only: false } };
  const answer = { satellite: 'ISS (ZARYA)', passes: [{ rise_utc: '2026-12-16T18:20:00Z', rise_dir: 'W', peak_dir: 'N', set_dir: 'E', peak_alt_deg: 40.0 }] };
  const net = table_fetch((url, init) => (url === '/api/v1/settings' ? [200, init?.method === 'PUT' ? JSON.parse(init.body) : on] : [200, answer]));
  const home = { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0.0 };
  observer.take(home);
  const shown = [];
  const stop = start_alerts({ notify: (a) => shown.push(a.title) });
  try {
    await vi.advanceTimersByTimeAsync(0);
    const passes_asked = () => net.calls.filter((c) => c.url.startsWith('/api/v1/passes/')).length;
    expect(net.calls.map((c) => c.url)).toEqual(['/api/v1/settings', '/api/v1/passes/ISS?days=1&min_alt=10']);

    await settings.update({ time_zone: 'Europe/London' });
    await vi.advanceTimersByTimeAsync(0);
    expect(passes_asked()).toBe(1);
    observer.take({ ...home });
    await vi.advanceTimersByTimeAsync(0);
    expect(passes_asked()).toBe(1);
    observer.take({ ...home, name: 'Away' });
    await vi.advanceTimersByTimeAsync(0);
    expect(passes_asked()).toBe(2);

    await vi.advanceTimersByTimeAsync(15 * 60 * 1000);
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatch(/^ISS \(ZARYA\) at \d\d:\d\d( [AP]M)? \S+ — in 5 min$/);
  } finally {
    stop();
  }
});
