// The zone every time on the page is shown in: the observer's (from the settings), else the
// computer's own. Its offsets come from the backend, which reads the system's time-zone
// database; the web view's own zone data can be years old, so it is only the fallback for an
// instant outside the span the backend was asked about.
import { API, SETTINGS_URL, get_json, utc_text } from './api.js';
import { use_shown_zone } from './time_format.js';

export const TIME_ZONE_URL = `${API}/time_zone`;

const DAY_MS = 86_400_000;
// The span asked for: a few days back (times already passed: "seen …") and the planner's 30
// days ahead, with room for a page left open for days; the backend answers at most 40 days.
export const ZONE_SPAN_BEFORE_MS = 5 * DAY_MS;
export const ZONE_SPAN_AFTER_MS = 35 * DAY_MS;
// Asked again well before the span runs out, for a window left open for weeks.
const RELOAD_MS = DAY_MS;

/** @typedef {{ from_ms: number, offset_s: number, abbreviation: string }} Offset */

/** The zone the page shows times in. name null: the computer's own, as the web view knows it. */
export const shown_zone = $state({
  /** @type {string | null} */ name: null,
  /** @type {Offset[]} */ offsets: [],
  /** @type {number} */ to_ms: 0,
});
use_shown_zone(shown_zone);

/** The computer's own zone as the web view names it ("America/New_York"), or null. */
export function computer_zone() {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || null;
  } catch {
    return null;
  }
}

/** The backend's answer read into offsets; null when it is not of the expected form. */
export function read_offsets(body) {
  if (!body || !Array.isArray(body.offsets)) return null;
  const offsets = [];
  for (const o of body.offsets) {
    const from_ms = Date.parse(o?.from_utc);
    if (!Number.isFinite(from_ms) || !Number.isFinite(o?.offset_s)) return null;
    offsets.push({ from_ms, offset_s: o.offset_s, abbreviation: typeof o.abbreviation === 'string' ? o.abbreviation : '' });
  }
  return offsets;
}

/** @param {string} name @param {number} from_ms @param {number} to_ms */
export function time_zone_url(name, from_ms, to_ms) {
  return `${TIME_ZONE_URL}?name=${encodeURIComponent(name)}&from=${utc_text(from_ms)}&to=${utc_text(to_ms)}`;
}

let reload_timer;

/**
 * Reads the observer's zone from the settings and its offsets from the backend, and shows
 * every time in it from then on. Any failure leaves the computer's zone as the web view has
 * it: times stay readable, with their zone named.
 */
export async function load_shown_zone(now_ms = Date.now()) {
  clearTimeout(reload_timer);
  reload_timer = setTimeout(() => load_shown_zone(), RELOAD_MS);
  let name = null;
  try {
    const settings = await get_json(SETTINGS_URL);
    if (settings.ok && typeof settings.body?.time_zone === 'string') name = settings.body.time_zone;
  } catch {
    // No settings: the computer's zone.
  }
  const asked = name ?? computer_zone();
  let offsets = null;
  const from_ms = now_ms - ZONE_SPAN_BEFORE_MS;
  const to_ms = now_ms + ZONE_SPAN_AFTER_MS;
  if (asked) {
    try {
      const answer = await get_json(time_zone_url(asked, from_ms, to_ms));
      if (answer.ok) offsets = read_offsets(answer.body);
    } catch {
      // Unreachable: the web view's zone data for now.
    }
  }
  shown_zone.name = name;
  shown_zone.offsets = offsets ?? [];
  shown_zone.to_ms = offsets ? to_ms : 0;
}

export function stop_shown_zone() {
  clearTimeout(reload_timer);
}
