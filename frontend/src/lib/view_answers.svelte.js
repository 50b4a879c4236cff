// The answers behind the Tonight and Transits views: asked when a view is first shown, asked
// again when the observer moves or a choice changes; the last question's answer is shown.
// The choices are remembered across reloads.
import { DEFAULT_TRANSIT_DAYS, DEFAULT_TRANSIT_MAX_KM, TRANSIT_DAYS, TRANSIT_MAX_KM, transits_url } from './transits.js';
import { BRIGHTNESS_CHOICES, DEFAULT_MAX_MAG, TONIGHT_LIMIT } from './tonight.js';
import { remember, remembered_choice } from './remember.js';
import { NIGHT_URL, calendar_url, error_text, get_json, satellite_transits_url, tonight_url } from './api.js';

/**
 * One GET read into what a view shows: { body } for an answer, { error } with the reason
 * otherwise (a 404 also says `missing`: a backend without the endpoint).
 */
export async function ask(url) {
  try {
    const answer = await get_json(url);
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
  #asked = 0;

  /** Answers are not cancelled: only the last question's is kept. */
  async load(url) {
    const n = ++this.#asked;
    this.loading = true;
    const outcome = await ask(url);
    if (n !== this.#asked) return;
    this.body = outcome.body ?? null;
    this.error = outcome.error ?? null;
    this.missing = outcome.missing === true;
    this.loading = false;
  }
}

export const TRANSIT_DAYS_KEY = 'transits.days';
export const TRANSIT_MAX_KM_KEY = 'transits.max_km';
export const TONIGHT_MAX_MAG_KEY = 'tonight.max_mag';

export class TransitsState {
  days = $state(remembered_choice(TRANSIT_DAYS_KEY, TRANSIT_DAYS, DEFAULT_TRANSIT_DAYS));
  max_km = $state(remembered_choice(TRANSIT_MAX_KM_KEY, TRANSIT_MAX_KM, DEFAULT_TRANSIT_MAX_KM));
  answer = new AskedAnswer();

  load() {
    return this.answer.load(transits_url(this.days, this.max_km));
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
