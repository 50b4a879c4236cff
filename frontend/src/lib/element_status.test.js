import { expect, test } from 'vitest';
import { status_line } from './element_status.js';
import { ElementsState } from './state/elements.svelte.js';
import { table_fetch } from './test_fakes.js';

const NOW = Date.parse('2026-12-16T18:00:00Z');
const status = (extra) => ({
  source: 'download',
  count: 160,
  downloaded_utc: '2026-12-16T17:00:00Z',
  last_attempt_utc: '2026-12-16T17:00:00Z',
  last_error: null,
  refused: false,
  next_attempt_utc: '2026-12-16T23:00:00Z',
  ...extra,
});

test.each([
  ['fresh download: nothing to say', status({}), null],
  ['no data yet', status({ source: 'none', count: 0, downloaded_utc: null }), null],
  ['download older than a day', status({ downloaded_utc: '2026-12-14T18:00:00Z' }), 'Satellite data is 2 days old'],
  ['download just over a day', status({ downloaded_utc: '2026-12-15T17:00:00Z' }), 'Satellite data is 25 h old'],
  ['kept from an earlier run', status({ source: 'kept', downloaded_utc: '2026-12-16T15:00:00Z' }), 'Satellites from kept data, downloaded 3 h ago'],
  ['kept, minutes old', status({ source: 'kept', downloaded_utc: '2026-12-16T17:40:00Z' }), 'Satellites from kept data, downloaded 20 min ago'],
  ['kept with an unreadable time', status({ source: 'kept', downloaded_utc: 'soon' }), 'Satellites from kept data'],
  [
    'refused, with the service text',
    status({ refused: true, last_error: '403: GP data has not updated since your last successful download ' }),
    'The element service refused the download: 403: GP data has not updated since your last successful download',
  ],
  ['refused without text', status({ source: 'kept', refused: true, last_error: null }), 'The element service refused the download: no reason given'],
  ['not an object', null, null],
])('%s', (_, s, line) => {
  expect(status_line(s, NOW)).toBe(line);
});

test('an absent endpoint or a network failure says nothing', async () => {
  const line_after = async (table) => {
    table_fetch(table);
    return status_line(await new ElementsState().refresh(), NOW);
  };
  expect(await line_after({})).toBeNull();
  expect(await line_after({ '/api/v1/tle/status': new TypeError('Failed to fetch') })).toBeNull();
  expect(await line_after({ '/api/v1/tle/status': [200, status({ source: 'kept', downloaded_utc: '2026-12-16T16:00:00Z' })] })).toBe(
    'Satellites from kept data, downloaded 2 h ago',
  );
});

test("the stream's count of element sets asks again only when it changes", async () => {
  const net = table_fetch({ '/api/v1/tle/status': [200, status({})] });
  const e = new ElementsState();
  for (const count of [0, 0, 12, 12, undefined, 12, 30]) e.count_seen(count);
  expect(net.calls.map((c) => c.url)).toEqual(['/api/v1/tle/status', '/api/v1/tle/status']);
});
