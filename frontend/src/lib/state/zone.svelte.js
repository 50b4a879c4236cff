// The zone every time on the page is shown in: the one chosen for the observer (the settings'
// `time_zone`), else the zone of the gazetteer's place nearest to the observer (so the
// built-in Atlanta shows New York's time wherever the computer is), else the computer's own.
// Its offsets come from the backend, which reads the system's time-zone database; the web
// view's own zone data can be years old, so it is only the fallback for an instant outside
// the span the backend was asked about.
import { time_zone_url, get_json, nearest_place_url } from '../api.js';
import { use_shown_zone } from '../time_format.js';
import { settings } from './settings.svelte.js';
import { observer, on_observer_move } from './observer.svelte.js';

const DAY_MS = 86_400_000;
// The span asked for: a few days back (times already passed: "seen …") and the planner's 30
// days ahead, with room for a page left open for days; the backend answers at most 40 days.
export const ZONE_SPAN_BEFORE_MS = 5 * DAY_MS;
export const ZONE_SPAN_AFTER_MS = 35 * DAY_MS;
// Asked again well before the span runs out, for a window left open for weeks.
const RELOAD_MS = DAY_MS;

/** @typedef {{ from_ms: number, offset_s: number, abbreviation: string }} Offset */

/**
 * The zone the page shows times in. name: the one chosen, null for none; own: with none
 * chosen, the zone of the place nearest to the observer (null: not known, the computer's own
 * is shown); shown: the zone the times are in.
 */
export const zone = $state({
  /** @type {string | null} */ name: null,
  /** @type {string | null} */ own: null,
  /** @type {string | null} */ shown: null,
  /** @type {Offset[]} */ offsets: [],
  /** @type {number} */ to_ms: 0,
});
use_shown_zone(zone);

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

let asked = 0;

/**
 * The zone of the gazetteer's place nearest to `where`; null when the backend cannot say.
 * @param {{ latitude_deg: number, longitude_deg: number } | null} where
 */
export async function own_zone(where) {
  if (!where || !Number.isFinite(where.latitude_deg) || !Number.isFinite(where.longitude_deg)) return null;
  try {
    const answer = await get_json(nearest_place_url(where.latitude_deg, where.longitude_deg));
    return answer.ok && typeof answer.body?.time_zone === 'string' ? answer.body.time_zone : null;
  } catch {
    return null;
  }
}

/**
 * Shows every time in the zone `name` (null: `own`, the observer's place's, else the
 * computer's) from now on. Any failure leaves the computer's zone as the web view has it:
 * times stay readable, with their zone named.
 * @param {string | null} name
 * @param {string | null} [own]
 */
export async function show_zone(name, now_ms = Date.now(), own = null) {
  const n = ++asked;
  const wanted = name ?? own ?? computer_zone();
  const from_ms = now_ms - ZONE_SPAN_BEFORE_MS;
  const to_ms = now_ms + ZONE_SPAN_AFTER_MS;
  let offsets = null;
  if (wanted) {
    try {
      const answer = await get_json(time_zone_url(wanted, from_ms, to_ms));
      if (answer.ok) offsets = read_offsets(answer.body);
    } catch {
      // Unreachable: the web view's zone data for now.
    }
  }
  // A later question (another zone chosen meanwhile) wins.
  if (n !== asked) return;
  zone.name = name;
  zone.own = name === null ? own : null;
  zone.shown = offsets ? wanted : name;
  zone.offsets = offsets ?? [];
  zone.to_ms = offsets ? to_ms : 0;
}

/** The settings' zone name, null for none; undefined while the settings have not been read. */
function chosen_name() {
  const current = settings.current;
  if (current === null && settings.error === null) return undefined;
  return typeof current?.time_zone === 'string' ? current.time_zone : null;
}

/**
 * Follows the settings' zone for the page's life: its offsets are asked when it changes and
 * each day; with none chosen, the zone of the observer's place, asked again when the observer
 * moves. A move of the observer reads the settings again, as a place chosen elsewhere brings
 * its zone with it. Returns the function that stops it.
 */
export function start_zone() {
  settings.load();
  return $effect.root(() => {
    $effect(() => {
      const name = chosen_name();
      if (name === undefined) return;
      const where = name === null ? observer.current : null;
      let stopped = false;
      const show = async () => {
        const own = where ? await own_zone(where) : null;
        if (!stopped) show_zone(name, Date.now(), own);
      };
      show();
      const timer = setInterval(show, RELOAD_MS);
      return () => {
        stopped = true;
        clearInterval(timer);
      };
    });
    on_observer_move(() => settings.reload());
  });
}
