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
//
// An event is a few passes over the star list, without a lookup table: a star's mark and
// row are new objects only when what the page shows of them changes, and the brightness
// order of the rows is carried over from the last event, with only the stars that rose
// merged into it.
import { project_alt_az, snap_star, star_opacity, star_radius, unique_keys } from './projection.js';
import { brighter, star_row } from './objects.js';
import { position_text, star_name } from './texts.js';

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
// a minute instead of at every third snapshot, and never more than a pixel off. (Moving
// all of them together once one lags a unit makes most updates cheaper, but the one that
// moves them all costs the browser over 100 ms, and more in sum.)
export const MARK_STEP = 1;

// Both star lists come in catalogue order with a few stars risen or set in between, so
// one walk along both pairs them. A star that cannot be paired within this many places
// is taken as set and risen again, which costs a redraw of that star and nothing else.
const LOOK_AHEAD = 8;

// A number that changes whenever a star's position text (texts.js) can: its altitude in
// tenths of a degree and its compass point. NaN, which never matches, where the altitude
// lies so near a rounding edge that only the text itself can tell, or is no number.
function text_key(star) {
  const tenths = star.altitude_deg * 10;
  const point = Math.floor(star.azimuth_deg / 45 + 0.5);
  if (!Number.isFinite(tenths) || !Number.isFinite(point) || Math.abs(tenths - Math.floor(tenths) - 0.5) < 1e-6) return NaN;
  return Math.round(tenths) * 8 + (((point % 8) + 8) % 8);
}

/** For each key of `next`, the index of the same key in `previous`, or -1. */
export function pair_keys(previous, next) {
  const was = new Int32Array(next.length).fill(-1);
  let j = 0;
  for (let i = 0; i < next.length && j < previous.length; i++) {
    const key = next[i];
    if (previous[j] === key) {
      was[i] = j++;
      continue;
    }
    // Either stars of the last event set just before this one, or this one rose.
    const end = Math.min(previous.length, j + 1 + LOOK_AHEAD);
    let k = j + 1;
    while (k < end && previous[k] !== key) k++;
    if (k < end) {
      was[i] = k;
      j = k + 1;
    }
  }
  return was;
}

/**
 * What the page was last sent of the stars, star by star, and the deltas that bring it
 * to the next event: the marks in snapshot order, the rows brightest first.
 */
class StarLists {
  #keys = [];
  #marks = []; // by star of the last event: its mark, or null below the horizon
  #rows = []; // by star of the last event: its row
  #texts = new Float64Array(0); // by star of the last event: text_key of its row
  #names = []; // by star of the last event: its name, or null
  #order = null; // the last event's stars, brightest first

  /** { marks, rows }: list deltas from what the page has to the star list `stars`. */
  next(stars, keys) {
    const first = this.#order === null;
    const was = pair_keys(this.#keys, keys);
    const now = new Int32Array(this.#keys.length).fill(-1);
    for (let i = 0; i < was.length; i++) if (was[i] >= 0) now[was[i]] = i;
    const marks = this.#next_marks(stars, keys, was, now, first);
    const rows = this.#next_rows(stars, keys, was, now, first);
    this.#keys = keys;
    return { marks, rows };
  }

  #next_marks(stars, keys, was, now, first) {
    const before = this.#marks;
    const marks = new Array(stars.length);
    const list = [];
    const added = [];
    const changed = [];
    for (let i = 0; i < stars.length; i++) {
      const s = stars[i];
      const p = project_alt_az(s.altitude_deg, s.azimuth_deg);
      if (!p) {
        marks[i] = null;
        continue;
      }
      const x = snap_star(p.x);
      const y = snap_star(p.y);
      const r = star_radius(s.mag);
      const opacity = star_opacity(s.mag);
      const old = was[i] >= 0 ? before[was[i]] : null;
      let mark = old;
      if (!old || old.r !== r || old.opacity !== opacity || Math.abs(old.x - x) >= MARK_STEP || Math.abs(old.y - y) >= MARK_STEP) {
        mark = { key: keys[i], x, y, r, opacity };
        (old ? changed : added).push([list.length, mark]);
      }
      marks[i] = mark;
      list.push(mark);
    }
    const removed = [];
    for (let j = 0; j < before.length; j++) if (before[j] && (now[j] < 0 || !marks[now[j]])) removed.push(before[j].key);
    this.#marks = marks;
    return first ? { reset: list } : { removed, added, changed };
  }

  // Stars by magnitude; equal magnitudes keep their snapshot order. The last event's
  // order holds for the stars still listed (a star's magnitude does not change), so only
  // the stars that rose are sorted and merged in. Returns null when the snapshot's order
  // disagrees with the last one (the caller sorts the whole list).
  #brightest_first(stars, was, now) {
    if (this.#order === null) return null;
    const before = brighter(stars);
    const kept = [];
    for (const j of this.#order) {
      const i = now[j];
      if (i < 0) continue;
      if (kept.length && before(kept[kept.length - 1], i) >= 0) return null;
      kept.push(i);
    }
    if (kept.length === stars.length) return kept;
    const risen = [];
    for (let i = 0; i < was.length; i++) if (was[i] < 0) risen.push(i);
    risen.sort(before);
    const order = new Array(stars.length);
    let a = 0;
    let b = 0;
    for (let p = 0; p < order.length; p++) {
      order[p] = b >= risen.length || (a < kept.length && before(kept[a], risen[b]) < 0) ? kept[a++] : risen[b++];
    }
    return order;
  }

  #next_rows(stars, keys, was, now, first) {
    let order = this.#brightest_first(stars, was, now);
    const reset = order === null;
    order ??= stars.map((_, i) => i).sort(brighter(stars));
    const before = this.#rows;
    const before_texts = this.#texts;
    const before_names = this.#names;
    const rows = new Array(stars.length);
    const texts = new Float64Array(stars.length);
    const names = new Array(stars.length);
    const list = new Array(order.length);
    const added = [];
    const changed = [];
    for (let p = 0; p < order.length; p++) {
      const i = order[p];
      const s = stars[i];
      const old = was[i] >= 0 ? before[was[i]] : null;
      // A row is sent again only when its text changes, so the star's own fields that
      // ride along for the map's card can be up to a twentieth of a degree old. The
      // text is written only for the stars whose tenth of a degree or compass point
      // changed (see text_key).
      const key = text_key(s);
      texts[i] = key;
      let row = old;
      if (!old || Number.isNaN(key) || key !== before_texts[was[i]] || (s.name ?? null) !== before_names[was[i]]) {
        const position = position_text(s.altitude_deg, s.azimuth_deg);
        if (!old || old.position !== position || old.name !== star_name(s)) {
          row = star_row(s, keys[i], position);
          (old ? changed : added).push([p, row]);
        }
      }
      names[i] = s.name ?? null;
      rows[i] = row;
      list[p] = row;
    }
    const removed = [];
    for (let j = 0; j < before.length; j++) if (now[j] < 0) removed.push(before[j].key);
    this.#rows = rows;
    this.#texts = texts;
    this.#names = names;
    this.#order = order;
    return first || reset ? { reset: list } : { removed, added, changed };
  }
}

export class SkyFeed {
  #post;
  #streamed = false;
  #stars = new StarLists();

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
    const { marks, rows } = this.#stars.next(
      stars,
      unique_keys(stars, (s) => s.hip),
    );
    this.#post({ type: 'sky', source, event_ms, sky: usable ? sky_summary(sky) : null, marks, rows });
  }
}
