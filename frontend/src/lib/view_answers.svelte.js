// The answers behind the Tonight and Transits views: asked when a view is first shown, asked
// again when the observer moves or a choice changes; the last question's answer is shown.
// The choices are remembered across reloads.
import { DEFAULT_TRANSIT_DAYS, DEFAULT_TRANSIT_MAX_KM, TRANSIT_DAYS, TRANSIT_MAX_KM, default_transit_scope, transits_url } from './transits.js';
import { elements } from './state/elements.svelte.js';
import { BRIGHTNESS_CHOICES, DEFAULT_MAX_MAG, TONIGHT_LIMIT } from './tonight.js';
import { remember, remembered_choice } from './remember.js';
import { NIGHT_URL, calendar_url, error_text, get_json, satellite_transits_url, tonight_url } from './api.js';

/**
 * One GET read into what a view shows: { body } for an answer, { error } with the reason
 * otherwise (a 404 also says `missing`: a backend without the endpoint).
 */
export async function ask(url, signal = undefined) {
  try {
    const answer = await get_json(url, signal);
    if (answer.ok && answer.body !== null && typeof answer.body === 'object') return { body: answer.body };
    if (answer.ok) return { error: 'The answer could not be read.' };
    return { error: error_text(answer), missing: answer.status === 404 };
  } catch (err) {
    return { error: `The backend could not be reached (${err?.message || err}).` };
  }
}

export class AskedAnswer {
  body = $state.raw(null);
  loading = $state(false);
  error = $state(null);
  missing = $state(false);
  /** The question under way was cancelled by the user: the answer shown (if any) is the last one. */
  stopped = $state(false);
  #asked = 0;
  /** @type {AbortController | null} */
  #under_way = null;

  /**
   * A new question supersedes the one under way: that request is aborted, so the backend
   * stops its search instead of finishing one nobody will read.
   */
  async load(url) {
    const n = ++this.#asked;
    this.#under_way?.abort();
    const controller = typeof AbortController === 'function' ? new AbortController() : null;
    this.#under_way = controller;
    this.loading = true;
    this.stopped = false;
    const outcome = await ask(url, controller?.signal);
    if (n !== this.#asked) return;
    this.#under_way = null;
    this.body = outcome.body ?? null;
    this.error = outcome.error ?? null;
    this.missing = outcome.missing === true;
    this.loading = false;
  }

  /** Stops the question under way; the last answer stays. */
  cancel() {
    if (!this.loading) return;
    ++this.#asked;
    this.#under_way?.abort();
    this.#under_way = null;
    this.loading = false;
    this.stopped = true;
  }
}

export const TRANSIT_DAYS_KEY = 'transits.days';
export const TRANSIT_MAX_KM_KEY = 'transits.max_km';
export const TONIGHT_MAX_MAG_KEY = 'tonight.max_mag';

export class TransitsState {
  days = $state(remembered_choice(TRANSIT_DAYS_KEY, TRANSIT_DAYS, DEFAULT_TRANSIT_DAYS));
  max_km = $state(remembered_choice(TRANSIT_MAX_KM_KEY, TRANSIT_MAX_KM, DEFAULT_TRANSIT_MAX_KM));
  /** 'all' or 'watched' as the user chose; null: as the size of the list says (default_transit_scope). */
  chosen_scope = $state(null);
  answer = new AskedAnswer();
  #list_size;

  /** @param {() => number | null | undefined} [list_size] how many satellites the list holds */
  constructor(list_size = () => elements.count ?? elements.status?.count) {
    this.#list_size = list_size;
  }

  /** The satellites searched: the user's choice, else by the size of the list at this moment. */
  get scope() {
    return this.chosen_scope ?? default_transit_scope(this.#list_size());
  }

  /** How many satellites the list holds, when known. */
  get list_size() {
    return this.#list_size() ?? null;
  }

  load() {
    return this.answer.load(transits_url(this.days, this.max_km, this.scope));
  }

  /** @param {'all' | 'watched'} scope */
  set_scope(scope) {
    this.chosen_scope = scope;
    return this.load();
  }

  set_days(days) {
    this.days = days;
    remember(TRANSIT_DAYS_KEY, days);
    return this.load();
  }

  set_max_km(max_km) {
    this.max_km = max_km;
    remember(TRANSIT_MAX_KM_KEY, max_km);
    return this.load();
  }

  /** The calendar file of one event of the answer, asked as the answer was. */
  calendar_url(event) {
    const body = this.answer.body;
    return calendar_url(satellite_transits_url(String(event.norad_id), body?.days ?? this.days, body?.max_km ?? this.max_km), event.utc);
  }
}

export class TonightState {
  /** null: every pass; a number: only passes at least that bright. A kept "all" stays "all". */
  max_mag = $state(remembered_choice(TONIGHT_MAX_MAG_KEY, BRIGHTNESS_CHOICES, DEFAULT_MAX_MAG));
  sightings = new AskedAnswer();
  night = new AskedAnswer();

  load() {
    return Promise.all([this.sightings.load(tonight_url(this.max_mag, TONIGHT_LIMIT)), this.night.load(NIGHT_URL)]);
  }

  /** The calendar file of the list as it is asked for now. */
  get calendar_url() {
    return calendar_url(tonight_url(this.max_mag, TONIGHT_LIMIT));
  }

  /** @param {number | null} max_mag */
  set_max_mag(max_mag) {
    this.max_mag = max_mag;
    remember(TONIGHT_MAX_MAG_KEY, max_mag);
    return this.sightings.load(tonight_url(max_mag, TONIGHT_LIMIT));
  }
}
