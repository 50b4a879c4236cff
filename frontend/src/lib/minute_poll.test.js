import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { MINUTE_MS, Poll } from './minute_poll.js';
import { table_fetch } from './test_fakes.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function poll_of(table) {
  const net = table_fetch(table);
  const seen = [];
  const poll = new Poll('/x', (d) => seen.push(d), {});
  return { poll, seen, calls: net.calls };
}

test('asks at once when switched on, then once a minute; never while off', async () => {
  const { poll, seen, calls } = poll_of((url, init, n) => [200, { n }]);
  await vi.advanceTimersByTimeAsync(5 * MINUTE_MS);
  expect(calls).toHaveLength(0);
  poll.set_active(true);
  await vi.advanceTimersByTimeAsync(0);
  expect(seen).toEqual([{ n: 1 }]);
  await vi.advanceTimersByTimeAsync(MINUTE_MS - 1);
  expect(calls).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(1);
  expect(seen).toEqual([{ n: 1 }, { n: 2 }]);
  poll.set_active(false);
  await vi.advanceTimersByTimeAsync(10 * MINUTE_MS);
  expect(calls).toHaveLength(2);
});

test('switching off and on again within the minute waits for the minute', async () => {
  const { poll, calls } = poll_of(() => [200, {}]);
  poll.set_active(true);
  await vi.advanceTimersByTimeAsync(20_000);
  poll.set_active(false);
  poll.set_active(true);
  await vi.advanceTimersByTimeAsync(39_999);
  expect(calls).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(1);
  expect(calls).toHaveLength(2);
});

test('refresh asks at once; failures keep the last answer; late answers after switching off are dropped', async () => {
  /** @type {any} */
  let answer = [200, { a: 1 }];
  const { poll, seen, calls } = poll_of(() => answer);
  poll.refresh(); // off: nothing
  await vi.advanceTimersByTimeAsync(0);
  expect(calls).toHaveLength(0);
  poll.set_active(true);
  await vi.advanceTimersByTimeAsync(0);
  answer = [500, 'broken'];
  poll.refresh();
  await vi.advanceTimersByTimeAsync(0);
  answer = new Error('offline');
  await vi.advanceTimersByTimeAsync(MINUTE_MS);
  expect(calls).toHaveLength(3);
  expect(seen).toEqual([{ a: 1 }]);

  /** @type {any} */
  let release;
  vi.stubGlobal('fetch', () => new Promise((r) => (release = r)));
  const slow = new Poll('/slow', (d) => seen.push(d));
  slow.set_active(true);
  await vi.advanceTimersByTimeAsync(0);
  slow.set_active(false);
  release(new Response(JSON.stringify({ late: true }), { status: 200 }));
  await vi.advanceTimersByTimeAsync(0);
  expect(seen).toEqual([{ a: 1 }]);
});
