// Turns the raw snapshots (about 450 KB of JSON every 3 s with the full catalogue) into
// what the page draws, and remembers what the page already has, so that each message
// carries only the changes. It runs in the sky worker, off the page's thread; where no
// worker can be started it runs on the page itself and posts the same messages.
//
// Messages:
//   { type: 'sky', source: 'stream' | 'initial', event_ms, sky, marks, rows }
//     sky: the snapshot without its star list, plus star_count;
//     marks: list delta of the star marks (drawn positions, keyed like the map);
//     rows: list delta of the star rows of the object list (brightest first);
//     event_ms: when the event arrived, on the epoch clock (for the render benchmark).
//   { type: 'error' }
import { key_index, list_delta } from './list_delta.js';
import { star_marks, unique_keys } from './projection.js';
import { star_rows } from './objects.js';

/** The snapshot as the page's components see it: everything but the star list. */
export function sky_summary(sky) {
  const { stars, ...rest } = sky;
  return { ...rest, star_count: stars.length };
}

/** A body from GET /api/v1/sky is used only when it looks like a snapshot. */
export const is_snapshot = (body) => body !== null && typeof body === 'object' && Array.isArray(body.stars);

// A star mark stays where it is drawn until the sky has carried it a whole unit away
// (a unit is at most one screen pixel: the map is never drawn wider than its 720-unit
// view box). The sky turns by about 0.05 units in 3 s, so a star is redrawn about once
// a minute instead of at every third snapshot, and never more than a pixel off.
export const MARK_STEP = 1;

/** The marks to draw: each one kept at its drawn place while it is within MARK_STEP. */
export function settle_marks(drawn, drawn_index, marks) {
  if (!drawn) return marks;
  for (let i = 0; i < marks.length; i++) {
    const m = marks[i];
    const at = drawn_index.get(m.key);
    if (at === undefined) continue;
    const was = drawn[at];
    if (Math.abs(was.x - m.x) < MARK_STEP && Math.abs(was.y - m.y) < MARK_STEP && was.r === m.r && was.opacity === m.opacity) marks[i] = was;
  }
  return marks;
}

// A mark or row is sent again when it is drawn or written differently.
const mark_differs = (a, b) => a.x !== b.x || a.y !== b.y || a.r !== b.r || a.opacity !== b.opacity;
const row_differs = (a, b) => a.position !== b.position || a.name !== b.name;

export class SkyFeed {
  #post;
  #streamed = false;
  #marks = null;
  #marks_index = null;
  #rows_index = null;
  #rows = null;

  constructor(post, now_ms = () => globalThis.performance.timeOrigin + globalThis.performance.now()) {
    this.#post = post;
    this.now_ms = now_ms;
  }

  /** A parsed "sky" event: always shown. */
  stream(snapshot, event_ms = this.now_ms()) {
    this.#streamed = true;
    this.#send('stream', snapshot, event_ms);
  }

  /** The answer of the initial request: shown only while no event has been. */
  initial(body) {
    if (this.#streamed || !is_snapshot(body)) return;
    this.#send('initial', body, this.now_ms());
  }

  error() {
    this.#post({ type: 'error' });
  }

  #send(source, snapshot, event_ms) {
    // An event that is no snapshot still replaces the page's data (it shows nothing);
    // one without a star list has no stars.
    const usable = snapshot !== null && typeof snapshot === 'object';
    const sky = usable && !Array.isArray(snapshot.stars) ? { ...snapshot, stars: [] } : snapshot;
    const stars = usable ? sky.stars : [];
    const keys = unique_keys(stars, (s) => s.hip);
    const marks = settle_marks(this.#marks, this.#marks_index, star_marks(stars, keys));
    const rows = star_rows(stars, keys);
    const message = {
      type: 'sky',
      source,
      event_ms,
      sky: usable ? sky_summary(sky) : null,
      marks: list_delta(this.#marks, marks, mark_differs, this.#marks_index),
      rows: list_delta(this.#rows, rows, row_differs, this.#rows_index),
    };
    this.#marks = marks;
    this.#marks_index = key_index(marks);
    this.#rows = rows;
    this.#rows_index = key_index(rows);
    this.#post(message);
  }
}
