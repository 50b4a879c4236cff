// Live or fixed time: the page either follows the stream or shows the sky at one chosen
// instant, asked for from the backend. While fixed, stream events keep arriving (and
// keep the live state current) but the shown sky is the fixed one.

import { get_json, sky_at_url } from './api.js';
import { clock_text, day_text, field_text, hour_of_reading, instant_of_wall, same_day } from './time_format.js';

export const MAX_OFFSET_MS = 30 * 86400e3;
export const MINUTE_MS = 60e3;
export const HOUR_MS = 3600e3;
export const STEPS = [
  { label: '−1 h', delta_ms: -HOUR_MS },
  { label: '−10 min', delta_ms: -10 * MINUTE_MS },
  { label: '+10 min', delta_ms: 10 * MINUTE_MS },
  { label: '+1 h', delta_ms: HOUR_MS },
];
export const DATETIME_HINT = 'YYYY-MM-DD HH:MM';
export const OUT_OF_RANGE_TEXT = 'Choose a time within 30 days of now.';
// Said beside the field, before the limit is met.
export const RANGE_TEXT = 'within 30 days of now';

/** "in 2 h 14 min", "14 min ago", "in 3 d 4 h"; "now" within a minute. */
export function relative_text(delta_ms) {
  if (Math.abs(delta_ms) < MINUTE_MS) return 'now';
  const total_min = Math.round(Math.abs(delta_ms) / MINUTE_MS);
  const d = Math.floor(total_min / 1440);
  const h = Math.floor((total_min % 1440) / 60);
  const m = total_min % 60;
  const span = d > 0 ? `${d} d ${h} h` : h > 0 ? `${h} h ${m} min` : `${m} min`;
  return delta_ms > 0 ? `in ${span}` : `${span} ago`;
}

/**
 * "Sky at 21:04:12 CET (in 2 h 14 min)"; another day than today also names the day.
 * @param {number} at_ms @param {number} now_ms @param {import('./time_format.js').Where} [where]
 */
export function banner_text(at_ms, now_ms, where = {}) {
  const day = same_day(at_ms, now_ms, where) ? '' : `${day_text(at_ms, where)} `;
  return `Sky at ${day}${clock_text(at_ms, { ...where, seconds: true })} (${relative_text(at_ms - now_ms)})`;
}

/**
 * The date-time field: local time as YYYY-MM-DD HH:MM[:SS] (or with a T), on a 24-hour clock
 * or with the afternoon's word of a 12-hour one ("2027-01-05 09:49 PM").
 * @param {string} text @param {{ locale?: string }} [how]
 */
export function parse_local_datetime(text, how = {}) {
  const m = /^\s*(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?\s*([^\d\s:][^\d:]*?)?\s*$/.exec(text ?? '');
  const bad = { error: `Not a date and time: write it as ${DATETIME_HINT} (local time).` };
  if (!m) return bad;
  const [y, mo, d, h, mi, s] = m.slice(1, 7).map((v) => (v === undefined ? 0 : Number(v)));
  const hour = hour_of_reading(h, m[7] ?? '', how);
  if (hour === null) return { error: `No such date or time: ${text.trim()}.` };
  // Read where the times are shown (the observer's zone); an impossible reading (Feb 30, an
  // hour a clock change skips) is refused rather than rolled over.
  const ms = instant_of_wall(y, mo, d, hour, mi, s);
  if (ms === null) return { error: `No such date or time: ${text.trim()}.` };
  return { ms };
}

/** The field's text for an instant, so a step shows where it went: the page's one clock, 12 or 24 hours. @param {number} ms @param {{ locale?: string }} [how] */
export function local_datetime_text(ms, how = {}) {
  return field_text(ms, how);
}

/** Escape returns to live, unless a dialog above the page takes the key for itself. */
export function escape_returns_to_live(event, live, dialog_open) {
  return event.key === 'Escape' && !live && !dialog_open;
}

export class TimeMode {
  live = $state(true);
  at_ms = $state(null);
  sky = $state.raw(null);
  loading = $state(false);
  error = $state(null);

  #now;
  #stars;
  #request = 0;

  /**
   * stars: the stars the views draw (shown_stars.js); the chosen instant's stars go there,
   * and `sky` holds the rest of its document.
   * @param {{ stars?: import('./shown_stars.js').ShownStars | null, now?: () => number }} [options]
   */
  constructor({ stars = null, now = () => Date.now() } = {}) {
    this.#stars = stars;
    this.#now = now;
  }

  /** What the map, the list and the header draw from. */
  shown(live_sky) {
    return this.live ? live_sky : this.sky;
  }

  /**
   * Leaves live mode for `ms`. Until the backend answers, the sky that was on screen
   * stays there (never the stream's newer one). A failed request puts the previous
   * mode back and says why.
   */
  async go_to(ms, sky_on_screen) {
    if (!Number.isFinite(ms) || Math.abs(ms - this.#now()) > MAX_OFFSET_MS) {
      this.error = OUT_OF_RANGE_TEXT;
      return false;
    }
    const previous = { live: this.live, at_ms: this.at_ms, sky: this.sky };
    const request = ++this.#request;
    if (this.live) {
      this.sky = sky_on_screen ?? null;
      this.#stars?.hold();
    }
    this.live = false;
    this.at_ms = ms;
    this.error = null;
    this.loading = true;
    let failure = null;
    let body = null;
    try {
      const answer = await get_json(sky_at_url(ms));
      if (answer.ok) body = answer.body;
      else failure = answer.text || `HTTP ${answer.status}`;
    } catch (err) {
      failure = err?.message || String(err);
    }
    if (request !== this.#request) return false;
    this.loading = false;
    if (failure !== null || body === null || typeof body !== 'object') {
      Object.assign(this, previous);
      if (this.live) this.#stars?.follow_live();
      this.error = `Could not show the sky at that time: ${failure ?? 'unreadable answer'}`;
      return false;
    }
    this.sky = this.#stars ? this.#stars.show(body) : body;
    return true;
  }

  step(delta_ms, sky_on_screen) {
    const from = this.live ? this.#now() : this.at_ms;
    return this.go_to(from + delta_ms, sky_on_screen);
  }

  back_to_live() {
    ++this.#request;
    this.#stars?.follow_live();
    this.live = true;
    this.at_ms = null;
    this.sky = null;
    this.loading = false;
    this.error = null;
  }

  fail(message) {
    this.error = message;
  }
}
