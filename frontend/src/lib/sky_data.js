// Where the page's data comes from: the live stream, seeded once by two requests.
// The stream always wins; the initial requests only fill what is still empty.
import { STREAM_ERROR_TEXT } from './texts.js';

export const STREAM_URL = '/api/v1/sky/stream';
export const SKY_URL = '/api/v1/sky';
export const OBSERVER_URL = '/api/v1/observer';
export const SKY_EVENT_MARK = 'sky-event';
export const SKY_RENDER_MEASURE = 'sky-render';
export const SKY_FRAME_MEASURE = 'sky-frame';

/**
 * Opens the event stream and hands every "sky" event to on_snapshot. Reconnection is
 * left to the browser's own EventSource logic. Returns the function that closes it.
 */
export function subscribe_sky(on_snapshot, on_error, EventSourceImpl = globalThis.EventSource) {
  const source = new EventSourceImpl(STREAM_URL);
  source.addEventListener('sky', (event) => {
    // Start of one update, for the render benchmark: parse, reconcile, paint.
    globalThis.performance?.mark?.(SKY_EVENT_MARK);
    let snapshot;
    try {
      snapshot = JSON.parse(event.data);
    } catch (err) {
      console.error('failed to parse sky event', err);
      return;
    }
    on_snapshot(snapshot);
  });
  source.addEventListener('error', () => on_error());
  return () => source.close();
}

export const empty_page_state = () => ({ sky: null, observer: null, error: null });

export function on_stream_snapshot(state, snapshot) {
  return { sky: snapshot, observer: snapshot?.observer ?? null, error: null };
}

export function on_stream_error(state) {
  return { ...state, error: STREAM_ERROR_TEXT };
}

export function on_initial_sky(state, body) {
  const usable = body !== null && typeof body === 'object' && Array.isArray(body.stars);
  if (!usable || state.sky) return state;
  return { ...state, sky: body, observer: body.observer ?? null };
}

export function on_initial_observer(state, body) {
  const usable = body !== null && typeof body === 'object' && !Array.isArray(body);
  if (!usable || state.observer) return state;
  return { ...state, observer: body };
}

export function on_observer_saved(state, observer) {
  return { ...state, observer };
}

/** JSON body of a 2xx answer, or undefined for any failure (which the page ignores). */
async function json_if_ok(fetchImpl, url) {
  try {
    const response = await fetchImpl(url);
    if (!response.ok) return undefined;
    return await response.json();
  } catch {
    return undefined;
  }
}

/**
 * Starts the stream and the two initial requests at once, none waiting for another.
 * `update` receives a reducer and applies it to the page's current state.
 */
export function start_sky_data(update, { fetchImpl = globalThis.fetch, EventSourceImpl = globalThis.EventSource, after_snapshot = () => {} } = {}) {
  const close = subscribe_sky(
    (snapshot) => {
      update((s) => on_stream_snapshot(s, snapshot));
      after_snapshot();
    },
    () => update(on_stream_error),
    EventSourceImpl,
  );
  const sky_done = json_if_ok(fetchImpl, SKY_URL).then((body) => {
    if (body !== undefined) update((s) => on_initial_sky(s, body));
  });
  const observer_done = json_if_ok(fetchImpl, OBSERVER_URL).then((body) => {
    if (body !== undefined) update((s) => on_initial_observer(s, body));
  });
  return { close, settled: Promise.all([sky_done, observer_done]) };
}
