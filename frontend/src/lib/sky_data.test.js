import { afterEach, describe, expect, test, vi } from 'vitest';
import { FakeEventSource, deferred_fetch, stub_event_source } from './test_fakes.js';
import { on_initial_observer, on_initial_sky, on_stream_error, on_stream_snapshot, empty_page_state, start_sky_data, subscribe_sky } from './sky_data.js';

const atlanta = { name: 'Atlanta, GA', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320 };
const home = { name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 0 };
const snap = (observer, extra = {}) => ({
  observer,
  timestamp_utc: '2025-01-02T03:04:05+00:00',
  celestials: [],
  stars: [],
  satellites: [],
  tle_count: 0,
  ...extra,
});

afterEach(() => vi.restoreAllMocks());

describe('precedence of the stream over the initial requests', () => {
  test('initial sky only fills an empty page, and needs a stars array', () => {
    const s0 = empty_page_state();
    for (const body of [null, 42, [], { stars: 'many' }, {}]) expect(on_initial_sky(s0, body)).toBe(s0);
    const filled = on_initial_sky(s0, snap(home));
    expect(filled.observer).toBe(home);
    const streamed = on_stream_snapshot(s0, snap(atlanta));
    expect(on_initial_sky(streamed, snap(home))).toBe(streamed);
  });

  test('initial observer only fills an empty observer', () => {
    const s0 = empty_page_state();
    expect(on_initial_observer(s0, atlanta).observer).toBe(atlanta);
    const streamed = on_stream_snapshot(s0, snap(home));
    expect(on_initial_observer(streamed, atlanta).observer).toBe(home);
  });

  test('a stream error keeps the data; the next snapshot clears the banner', () => {
    const s1 = on_stream_snapshot(empty_page_state(), snap(home));
    const s2 = on_stream_error(s1);
    expect(s2).toMatchObject({ sky: s1.sky, observer: home, error: 'stream disconnected — reconnecting…' });
    expect(on_stream_snapshot(s2, snap(home)).error).toBeNull();
  });
});

describe('start_sky_data', () => {
  function start() {
    let state = empty_page_state();
    const net = deferred_fetch();
    stub_event_source();
    const { close, settled } = start_sky_data((reduce) => (state = reduce(state)));
    return { get: () => state, net, close, settled, stream: FakeEventSource.last };
  }

  test('opens the stream and both requests at once', () => {
    const page = start();
    expect(page.stream.url).toBe('/api/v1/sky/stream');
    expect([...page.net.pending.keys()]).toEqual(['/api/v1/sky', '/api/v1/observer']);
  });

  test('a stream event before the sky answer wins; a late observer answer is ignored', async () => {
    const page = start();
    page.stream.emit('sky', JSON.stringify(snap(home, { tle_count: 7 })));
    page.net.answer('/api/v1/sky', 200, snap(atlanta));
    page.net.answer('/api/v1/observer', 200, atlanta);
    await page.settled;
    expect(page.get().sky.tle_count).toBe(7);
    expect(page.get().observer).toEqual(home);
  });

  test('503, network failure and non-JSON bodies change nothing; the first event fills the page', async () => {
    const page = start();
    page.net.answer('/api/v1/sky', 503, '');
    page.net.fail('/api/v1/observer');
    await page.settled;
    expect(page.get()).toEqual(empty_page_state());
    page.stream.emit('sky', JSON.stringify(snap(home)));
    expect(page.get().observer).toEqual(home);
  });

  test('observer answer first, then the sky answer replaces it with the snapshot observer', async () => {
    const page = start();
    page.net.answer('/api/v1/observer', 200, atlanta);
    await Promise.resolve();
    page.net.answer('/api/v1/sky', 200, snap(home));
    await page.settled;
    expect(page.get().observer).toEqual(home);
  });

  test('closing stops the stream', () => {
    const page = start();
    page.close();
    expect(page.stream.closed).toBe(true);
  });
});

test('subscribe_sky: unparsable and unnamed events are ignored, errors reported', () => {
  const console_error = vi.spyOn(console, 'error').mockImplementation(() => {});
  const snapshots = [];
  let errors = 0;
  stub_event_source();
  subscribe_sky(
    (s) => snapshots.push(s),
    () => errors++,
  );
  const source = FakeEventSource.last;
  source.emit('sky', '{broken');
  source.emit('message', 'err');
  source.emit('sky', '{"stars":[]}');
  source.emit('error');
  expect(snapshots).toEqual([{ stars: [] }]);
  expect(errors).toBe(1);
  expect(console_error).toHaveBeenCalledWith('failed to parse sky event', expect.any(SyntaxError));
});

describe('start_sky_data with a worker', () => {
  class FakeWorker extends EventTarget {
    terminated = false;
    post(data) {
      this.dispatchEvent(new MessageEvent('message', { data }));
    }
    terminate() {
      this.terminated = true;
    }
  }
  const table = { '/api/v1/sky': [503, ''], '/api/v1/observer': [503, ''] };
  const answer_from_table = () => vi.stubGlobal('fetch', async (url) => new Response('', { status: table[url][0] }));

  test("the page takes the worker's summaries and deltas, and never opens a stream itself", async () => {
    let state = empty_page_state();
    const worker = new FakeWorker();
    const marks = [];
    answer_from_table();
    stub_event_source();
    const { close } = start_sky_data((reduce) => (state = reduce(state)), {
      start_worker: () => worker,
      star_marks: { apply: (d) => marks.push(d) },
    });
    worker.post({ type: 'sky', source: 'stream', event_ms: 0, sky: { observer: home, star_count: 0 }, marks: { reset: [] }, rows: { reset: [] } });
    worker.post({ type: 'error' });
    expect(FakeEventSource.last).toBeNull();
    expect(state).toMatchObject({ sky: { star_count: 0 }, observer: home, error: 'stream disconnected — reconnecting…' });
    expect(marks).toEqual([{ reset: [] }]);
    close();
    expect(worker.terminated).toBe(true);
  });

  test.each([
    ['says it cannot read the stream', (w) => w.post({ type: 'unsupported' })],
    ['fails to load', (w) => w.dispatchEvent(new Event('error'))],
  ])('a worker that %s is replaced by the page reading the stream itself', (_, fail) => {
    let state = empty_page_state();
    const worker = new FakeWorker();
    answer_from_table();
    stub_event_source();
    start_sky_data((reduce) => (state = reduce(state)), { start_worker: () => worker });
    fail(worker);
    expect(worker.terminated).toBe(true);
    FakeEventSource.last.emit('sky', JSON.stringify(snap(home, { tle_count: 4 })));
    expect(state.sky).toMatchObject({ tle_count: 4, star_count: 0 });
  });
});
