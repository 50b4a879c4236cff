// The pass panel's behaviour: one request per question (the sightings answer carries every
// pass with what can be seen of it), the one delayed retry, the picker and its options.
import { MIN_ALT_DEG, NIGHT_URL, SATELLITES_URL, calendar_url, get_json, json_if_ok, sightings_url } from './api.js';
import { elements } from './state/elements.svelte.js';
import { remember, remembered } from './remember.js';
import { clock_text } from './time_format.js';
import { never_dark, not_dark_text } from './tonight.js';

export const RETRY_DELAY_MS = 5000;
export const VISIBLE_ONLY_KEY = 'passes.visible_only';

function by_code_units(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The names the picker offers until the element list has come: the satellites up now. */
export function build_candidates(sky) {
  const names = (sky?.satellites ?? []).map((s) => s.name);
  return [...new Set(names.filter((n) => typeof n === 'string'))].sort(by_code_units);
}

export function is_not_found(error) {
  return typeof error === 'string' && error.includes('not found');
}

function is_object(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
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
  return [...by_name.values()].sort((a, b) => by_code_units(a.name, b.name));
}

/** By name (any case) or by catalogue number. */
export function filter_options(options, search) {
  const needle = search.trim().toLowerCase();
  if (needle === '') return options;
  return options.filter((o) => o.name.toLowerCase().includes(needle) || (o.norad_id !== null && String(o.norad_id).includes(needle)));
}

/**
 * One request, turned into what the panel should show: { result } for an answer, { result:
 * null, error } for an error answer (its "error" member, or its whole text when that is no
 * JSON), { error } alone for a network failure, which keeps the previous result.
 */
export async function request_sightings(name, days, min_alt = MIN_ALT_DEG, signal = undefined) {
  try {
    const answer = await get_json(sightings_url(name, days, { min_alt }), signal);
    if (answer.ok) return { result: is_object(answer.body) && Array.isArray(answer.body.sightings) ? answer.body : null };
    if (answer.body === null) return { result: null, error: answer.text };
    return { result: null, error: answer.body?.error ?? null };
  } catch (err) {
    return { error: err?.message || String(err) };
  }
}

/**
 * Why there is no satellite yet, from the element status (GET /api/v1/tle/status), or null
 * when the list is not empty: a name then simply matches nothing.
 * @param {any} status @param {import('./time_format.js').Where} [where]
 */
export function waiting_text(status, where = {}) {
  if (!is_object(status) || status.count !== 0) return null;
  const next = Date.parse(status.next_attempt_utc);
  const next_try = Number.isFinite(next) ? `; next try ${clock_text(next, where)}` : '';
  const reason = typeof status.last_error === 'string' ? status.last_error.trim() : '';
  if (status.refused) return `Waiting for satellite data — the element service refused the download${reason ? ` (${reason})` : ''}${next_try}`;
  if (reason !== '') return `Waiting for satellite data — the element service could not be reached${next_try}`;
  return 'Waiting for satellite data — the first download is under way';
}

export class PassPanelState {
  /** The last sightings answer: every pass of the window, each with what can be seen of it. */
  result = $state.raw(null);
  loading = $state(false);
  error = $state(null);
  days = $state(14);
  /** The lowest peak a pass needs to be listed. */
  min_alt = $state(MIN_ALT_DEG);
  selected = $state('ISS');
  search = $state('');
  picker_open = $state(false);
  candidates = $state.raw([]);
  satellites = $state.raw(null);
  visible_only = $state(remembered(VISIBLE_ONLY_KEY, false));
  /** Shown instead of a "not found" while the element list is still empty. */
  waiting = $state(null);
  /** The coming night's almanac, asked only when a visible-only list came back empty. */
  night = $state.raw(null);
  /** The first question waits for the element list: "ISS" names nothing while it is empty. */
  held = $state(false);

  #schedule;
  #cancel;
  #get_sky;
  #on_result;
  #retry = null;
  #satellites_asked = false;

  /**
   * get_sky: the latest snapshot, read when the picker first opens; on_result(result): each
   * answer as it replaces the last (or null).
   * @param {{ schedule?: (fn: () => void, ms: number) => any, cancel?: (id: any) => void, get_sky?: () => any,
   *   on_result?: (result: any) => void }} [options]
   */
  // The timers are called through arrow functions: the browser refuses setTimeout called
  // as a method of anything but the window ("Illegal invocation").
  constructor({ schedule = (fn, ms) => setTimeout(fn, ms), cancel = (id) => clearTimeout(id), get_sky = () => null, on_result = () => {} } = {}) {
    this.#schedule = schedule;
    this.#cancel = cancel;
    this.#get_sky = get_sky;
    this.#on_result = on_result;
  }

  get title() {
    return `${this.result ? this.result.name : this.selected} Passes`;
  }

  /** The satellites of the element list (those up now until the list has come), by the search text. */
  get options() {
    return filter_options(picker_options(this.satellites ? [] : this.candidates, this.satellites), this.search);
  }

  is_selected(option) {
    const number = this.result?.norad_id;
    return option.norad_id !== null && number !== undefined ? option.norad_id === number : option.name === this.selected;
  }

  /** An option of the picker: by its catalogue number where it has one, which names one entry. */
  choose(option) {
    return this.select(option.norad_id !== null ? String(option.norad_id) : option.name);
  }

  get passes() {
    return this.result?.sightings ?? [];
  }

  get visible_passes() {
    return this.passes.filter((s) => s.visible === true);
  }

  /** Why a visible-only list is empty where the Sun never goes down far enough; else null. */
  get dark_note() {
    if (!this.visible_only || !this.result || this.visible_passes.length > 0) return null;
    return never_dark(this.night, this.result.sun_alt_deg) ? not_dark_text(this.night) : null;
  }

  // An empty visible-only list is the question that needs the night: asked then, once per answer.
  async #ask_night() {
    if (!this.visible_only || !this.result || this.visible_passes.length > 0) return;
    const result = this.result;
    const night = (await json_if_ok(NIGHT_URL)) ?? null;
    if (this.result === result) this.night = night;
  }

  /**
   * The calendar file of one pass of the shown answer: asked as the answer was, for its
   * satellite by number, the pass picked by its set (a pass already up when the answer was
   * asked has its rise at that moment, which the calendar's own, later search moves).
   */
  calendar_url(pass) {
    const result = this.result;
    const name = typeof result?.norad_id === 'number' ? String(result.norad_id) : this.selected;
    return calendar_url(sightings_url(name, result?.days ?? this.days, { min_alt: result?.min_alt_deg ?? this.min_alt }), pass.set_utc);
  }

  /** @type {AbortController | null} */
  #under_way = null;

  /**
   * A new question aborts the one under way (the backend then stops its search), so the
   * answer shown is always the last question's.
   */
  async fetch_passes() {
    this.held = false;
    this.loading = true;
    this.error = null;
    this.picker_open = false;
    this.#under_way?.abort();
    const controller = typeof AbortController === 'function' ? new AbortController() : null;
    this.#under_way = controller;
    const outcome = await request_sightings(this.selected, this.days, this.min_alt, controller?.signal);
    if (controller?.signal.aborted) return;
    this.#under_way = null;
    if ('result' in outcome && outcome.result !== this.result) {
      this.result = outcome.result;
      this.#on_result(this.result);
    }
    this.error = outcome.error ?? null;
    this.waiting = is_not_found(this.error) ? waiting_text(await elements.refresh()) : null;
    this.loading = false;
    this.night = null;
    await this.#ask_night();
  }

  /** The element list has filled: a question that found nothing is asked again. */
  elements_arrived() {
    if (this.held || this.error !== null || this.loading) return this.fetch_passes();
  }

  /**
   * The first request at mount, once the element list holds satellites (the element status
   * says when it is still empty); element sets may be replaced meanwhile, so one retry.
   */
  async start() {
    const status = elements.count > 0 ? null : await elements.known();
    if (is_object(status) && status.count === 0 && !(elements.count > 0) && !this.loading && this.result === null) {
      this.held = true;
      this.waiting = waiting_text(status);
      return;
    }
    await this.fetch_passes();
    if (is_not_found(this.error)) {
      this.#retry = this.#schedule(() => {
        this.#retry = null;
        this.fetch_passes();
      }, RETRY_DELAY_MS);
    }
  }

  stop() {
    if (this.#retry !== null) this.#cancel(this.#retry);
    this.#retry = null;
  }

  toggle_picker() {
    this.picker_open = !this.picker_open;
    if (!this.picker_open) return;
    if (this.satellites === null) this.candidates = build_candidates(this.#get_sky());
    this.#load_satellites();
  }

  /** The element list behind the picker, asked for once, the first time it opens. */
  async #load_satellites() {
    if (this.#satellites_asked) return;
    this.#satellites_asked = true;
    // Without it the picker keeps its own candidates.
    const body = await json_if_ok(SATELLITES_URL);
    if (Array.isArray(body)) this.satellites = body;
  }

  set_days(days) {
    this.days = days;
    return this.fetch_passes();
  }

  set_min_alt(min_alt) {
    this.min_alt = min_alt;
    return this.fetch_passes();
  }

  select(name) {
    this.selected = name;
    this.search = '';
    this.picker_open = false;
    return this.fetch_passes();
  }

  /** Enter in the search field: the first option, else the text as typed (a name or a number). */
  go() {
    const first = this.options[0];
    if (first) return this.choose(first);
    const name = this.search.trim();
    if (name !== '') return this.select(name);
  }

  set_visible_only(on) {
    this.visible_only = on;
    remember(VISIBLE_ONLY_KEY, on);
    if (this.night === null) return this.#ask_night();
  }
}
