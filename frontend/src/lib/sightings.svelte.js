// Which passes can be seen: the sightings answer beside the pass list, the satellite
// list behind the picker, and the texts the planner shows from them.
import { MIN_ALT_DEG, build_candidates } from './passes.svelte.js';
import { parse_instant } from './texts.js';
import { local_time_text, relative_text } from './time_mode.svelte.js';
import { remember, remembered } from './remember.js';

export const SATELLITES_URL = '/api/v1/satellites';
export const OLD_ELEMENTS_DAYS = 7;
// Below this solar altitude the sky looks dark to the eye (the end of nautical twilight).
export const DARK_SUN_ALT_DEG = -12;
export const VISIBLE_ONLY_KEY = 'passes.visible_only';

export function sightings_url(name, days) {
  return `/api/v1/sightings/${encodeURIComponent(name)}?days=${days}&min_alt=${MIN_ALT_DEG}`;
}

function is_object(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** A usable sightings answer, or null. */
export function usable_sightings(body) {
  return is_object(body) && Array.isArray(body.sightings) ? body : null;
}

/** The sighting of each pass, found by its rise instant (both answers share their values). */
// The pass and sightings endpoints each search from the instant they are asked, and a rise
// is found to within half a second, so one pass can come back from the two with rise times a
// second apart. Rises of one satellite's passes lie far more than a minute apart.
const SAME_PASS_MS = 60_000;

/** Whether two rise instants (RFC 3339) are those of the same pass. */
export function same_pass(rise_a, rise_b) {
  if (rise_a === rise_b) return rise_a !== null && rise_a !== undefined;
  const gap = Math.abs(Date.parse(rise_a) - Date.parse(rise_b));
  return Number.isFinite(gap) && gap <= SAME_PASS_MS;
}

export function sighting_for(result, pass) {
  if (!result || !pass) return null;
  return result.sightings.find((s) => same_pass(s.rise_utc, pass.rise_utc)) ?? null;
}

export function visible_sightings(result) {
  return result ? result.sightings.filter((s) => s.visible === true) : [];
}

/** "mag −3.1" (with a true minus sign), or null when the brightness is unknown. */
export function magnitude_text(mag) {
  if (typeof mag !== 'number' || !Number.isFinite(mag)) return null;
  return `mag ${mag.toFixed(1).replace('-', '−')}`;
}

export function sun_word(sun_alt_deg) {
  return sun_alt_deg <= DARK_SUN_ALT_DEG ? 'dark' : 'twilight';
}

function local_hm(utc, locale) {
  const d = parse_instant(utc);
  return d ? local_time_text(d.getTime(), locale) : '?';
}

/** The visible window in local times: "21:02 – 21:07". */
export function window_text(sighting, locale) {
  return `${local_hm(sighting.visible_start_utc, locale)} – ${local_hm(sighting.visible_end_utc, locale)}`;
}

export function age_warning(age_days) {
  if (typeof age_days !== 'number' || !(age_days > OLD_ELEMENTS_DAYS)) return null;
  return `elements ${Math.floor(age_days)} days old — predictions may be off by minutes`;
}

export function age_text(age_days) {
  if (typeof age_days !== 'number' || !Number.isFinite(age_days)) return '';
  return age_days < 1 ? `${Math.round(age_days * 24)} h` : `${age_days.toFixed(age_days < 10 ? 1 : 0)} d`;
}

/**
 * "Next visible: ISS (ZARYA) in 2 h 14 min, 21:04, mag −3.1" for the first visible span
 * that has not ended yet; null when none is left in the window.
 */
export function next_visible_line(result, now_ms, locale) {
  if (!result) return null;
  for (const s of visible_sightings(result)) {
    const start = parse_instant(s.visible_start_utc);
    const end = parse_instant(s.visible_end_utc);
    if (!start || !end || end.getTime() <= now_ms) continue;
    const when = start.getTime() <= now_ms ? 'now' : relative_text(start.getTime() - now_ms);
    const mag = magnitude_text(s.brightest_magnitude);
    return `Next visible: ${result.name} ${when}, ${local_time_text(start.getTime(), locale)}${mag ? `, ${mag.replace('mag ', 'mag ')}` : ''}`;
  }
  return null;
}

function by_code_units(a, b) {
  return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
}

/**
 * The picker's options: its own candidates and every satellite of the element list,
 * one option per name (the first entry of a repeated name gives its number and age).
 */
export function picker_options(candidates, satellites) {
  const by_name = new Map();
  for (const name of candidates) by_name.set(name, { name, norad_id: null, age_days: null });
  for (const s of Array.isArray(satellites) ? satellites : []) {
    if (!is_object(s) || typeof s.name !== 'string') continue;
    const known = by_name.get(s.name);
    if (known && known.norad_id !== null) continue;
    by_name.set(s.name, { name: s.name, norad_id: s.norad_id ?? null, age_days: s.element_age_days ?? null });
  }
  return [...by_name.values()].sort(by_code_units);
}

/** By name (any case) or by catalogue number. */
export function filter_options(options, search) {
  const needle = search.trim().toLowerCase();
  if (needle === '') return options;
  return options.filter((o) => o.name.toLowerCase().includes(needle) || (o.norad_id !== null && String(o.norad_id).includes(needle)));
}

export class PlannerState {
  sightings = $state.raw(null);
  loading = $state(false);
  error = $state(null);
  satellites = $state.raw(null);
  visible_only = $state(false);

  #fetch;
  #storage;
  #request = 0;
  #satellites_asked = false;

  /**
   * @param {{ fetchImpl?: (input: string, init?: RequestInit) => Promise<Response>,
   *   storage?: { getItem(key: string): string | null, setItem(key: string, value: string): void } | null }} [options]
   */
  constructor({ fetchImpl = (input, init) => globalThis.fetch(input, init), storage = globalThis.localStorage } = {}) {
    this.#fetch = fetchImpl;
    this.#storage = storage;
    this.visible_only = remembered(VISIBLE_ONLY_KEY, false, storage);
  }

  set_visible_only(on) {
    this.visible_only = on;
    remember(VISIBLE_ONLY_KEY, on, this.#storage);
  }

  /** The latest request wins: an older answer arriving late is dropped. */
  async load_sightings(name, days) {
    const request = ++this.#request;
    this.loading = true;
    let body = null;
    let error = null;
    try {
      const response = await this.#fetch(sightings_url(name, days));
      const text = await response.text();
      try {
        body = JSON.parse(text);
      } catch {
        body = null;
      }
      if (!response.ok) error = (is_object(body) && typeof body.error === 'string' ? body.error : text) || `HTTP ${response.status}`;
    } catch (err) {
      error = err?.message || String(err);
    }
    if (request !== this.#request) return;
    this.loading = false;
    this.error = error;
    this.sightings = error === null ? usable_sightings(body) : null;
  }

  /** Asked for once, the first time the picker opens. */
  async load_satellites() {
    if (this.#satellites_asked) return;
    this.#satellites_asked = true;
    try {
      const response = await this.#fetch(SATELLITES_URL);
      if (!response.ok) return;
      const body = await response.json();
      if (Array.isArray(body)) this.satellites = body;
    } catch {
      // The picker keeps its own candidates.
    }
  }

  options(candidates, search) {
    return filter_options(picker_options(candidates, this.satellites), search);
  }
}

export { build_candidates };
