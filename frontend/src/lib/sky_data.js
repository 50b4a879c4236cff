// Where the page's data comes from: the live stream, seeded once by two requests.
// The stream always wins; the initial requests only fill what is still empty.
import { STREAM_ERROR_TEXT } from './texts.js';
import { SkyFeed } from './sky_feed.js';
import { read_event_stream } from './event_stream.js';

import { OBSERVER_URL, SKY_URL, STREAM_URL, json_if_ok } from './api.js';

export const SKY_EVENT_MARK = 'sky-event';
export const SKY_RENDER_MEASURE = 'sky-render';
export const SKY_FRAME_MEASURE = 'sky-frame';

/** Now on the epoch clock in milliseconds, comparable between the page and a worker. */
export const epoch_ms = () => globalThis.performance.timeOrigin + globalThis.performance.now();

/**
 * The handler of one "sky" event's data: parses it and hands the snapshot to
 * on_snapshot(snapshot, arrival_ms); data that is no JSON is logged and ignored.
 */
function sky_event(on_snapshot) {
  return (data) => {
    // Start of one update, for the render benchmark: parse, reconcile, paint.
    const arrival_ms = epoch_ms();
    let snapshot;
    try {
      snapshot = JSON.parse(data);
    } catch (err) {
      console.error('failed to parse sky event', err);
      return;
    }
    on_snapshot(snapshot, arrival_ms);
  };
}

/**
 * Opens the event stream and hands every "sky" event to on_snapshot(snapshot,
 * arrival_ms). Reconnection is left to the browser's own EventSource logic. Returns the
 * function that closes it.
 */
export function subscribe_sky(on_snapshot, on_error) {
  const source = new EventSource(STREAM_URL);
  const on_sky = sky_event(on_snapshot);
  source.addEventListener('sky', (event) => on_sky(event.data));
  source.addEventListener('error', () => on_error());
  return () => source.close();
}

/**
 * subscribe_sky read with fetch (event_stream.js), for the sky worker: the same events
 * and errors, at a fraction of the cost for events this large; it connects again itself
 * after the browser's usual delay.
 */
export function read_sky_stream(on_snapshot, on_error) {
  const on_sky = sky_event(on_snapshot);
  return read_event_stream(STREAM_URL, (type, data) => type === 'sky' && on_sky(data), on_error);
}

export const empty_page_state = () => ({ sky: null, observer: null, error: null });

const same_observer = (a, b) =>
  a === b || (a && b && a.name === b.name && a.latitude_deg === b.latitude_deg && a.longitude_deg === b.longitude_deg && a.elevation_m === b.elevation_m);

export function on_stream_snapshot(state, snapshot) {
  // Every event carries a fresh copy of the same observer; keeping the one the page has
  // spares everything that depends on it a re-run.
  const observer = snapshot?.observer ?? null;
  return { sky: snapshot, observer: same_observer(state.observer, observer) ? state.observer : observer, error: null };
}

export function on_stream_error(state) {
  return { ...state, error: STREAM_ERROR_TEXT };
}

/** Takes a snapshot or its summary (sky_feed.js), only while the page has no sky. */
export function on_initial_sky(state, body) {
  const usable = body !== null && typeof body === 'object' && (Array.isArray(body.stars) || typeof body.star_count === 'number');
  if (!usable || state.sky) return state;
  return { ...state, sky: body, observer: body.observer ?? null };
}

export function on_initial_observer(state, body) {
  const usable = body !== null && typeof body === 'object' && !Array.isArray(body);
  if (!usable || state.observer) return state;
  return { ...state, observer: body };
}

/**
 * Starts the stream and the two initial requests at once, none waiting for another.
 * `update` receives a reducer and applies it to the page's current state; the star
 * marks and star rows arrive as deltas into the two list models.
 *
 * With start_worker, the stream and the sky request are read in a worker (sky_worker.js)
 * and the page is handed only summaries and deltas; otherwise (a web view without
 * workers) the same feed runs here on the page's own thread.
 */
export function start_sky_data(update, { start_worker = null, after_snapshot = () => {}, star_marks = null, star_rows = null } = {}) {
  const receive = (message) => {
    if (message.type === 'error') return update(on_stream_error);
    if (message.type !== 'sky') return;
    try {
      globalThis.performance?.mark?.(SKY_EVENT_MARK, { startTime: message.event_ms - globalThis.performance.timeOrigin });
    } catch {
      // A clock that cannot place the mark only loses the benchmark's figure.
    }
    star_marks?.apply(message.marks);
    star_rows?.apply(message.rows);
    if (message.source === 'stream') {
      update((s) => on_stream_snapshot(s, message.sky));
      after_snapshot();
    } else {
      update((s) => on_initial_sky(s, message.sky));
    }
  };

  let close = () => {};
  let sky_done = Promise.resolve();
  const in_page = () => {
    const feed = new SkyFeed(receive, epoch_ms);
    close = subscribe_sky(
      (snapshot, arrival_ms) => feed.stream(snapshot, arrival_ms),
      () => feed.error(),
    );
    sky_done = json_if_ok(SKY_URL).then((body) => {
      if (body !== undefined) feed.initial(body);
    });
  };
  let worker = null;
  try {
    worker = start_worker?.() ?? null;
  } catch (err) {
    console.warn('sky worker not started, reading the stream on the page', err);
  }
  if (worker) {
    // A worker that cannot run (no EventSource there, a script that fails to load)
    // says so before anything else; the page then reads the stream itself.
    let heard = false;
    const fall_back = () => {
      if (heard) return;
      heard = true;
      worker.terminate();
      in_page();
    };
    worker.addEventListener('message', (event) => {
      if (event.data?.type === 'unsupported') return fall_back();
      heard = true;
      receive(event.data);
    });
    worker.addEventListener('error', fall_back);
    close = () => worker.terminate();
  } else {
    in_page();
  }
  const observer_done = json_if_ok(OBSERVER_URL).then((body) => {
    if (body !== undefined) update((s) => on_initial_observer(s, body));
  });
  return { close: () => close(), settled: Promise.all([sky_done, observer_done]) };
}
