// The observer panel's place field: suggestions from the backend's gazetteer as the user
// types, chosen with the keyboard or the pointer, and what a chosen place fills in.
import { get_json, places_url as places_address } from './api.js';
export const PLACE_SUGGESTIONS = 8;
// The backend refuses longer text; there is no place that long anyway.
export const MAX_PLACE_TEXT_BYTES = 100;
export const PLACE_TYPING_DELAY_MS = 120;

// The backend keeps an observer's name to this many characters.
export const MAX_OBSERVER_NAME_CHARS = 100;
// GeoNames' code for a place in no first-level division.
const NO_REGION = '00';

/**
 * "Paris, Texas, US": the name, the region's name (its code where the gazetteer names none),
 * the country. The line a suggestion shows and the name the observer takes once it is chosen.
 */
export function place_label(place) {
  const code = place.region && place.region !== NO_REGION ? place.region : '';
  const region = typeof place.region_name === 'string' && place.region_name !== '' ? place.region_name : code;
  const full = region ? `${place.name}, ${region}, ${place.country}` : `${place.name}, ${place.country}`;
  return [...full].length <= MAX_OBSERVER_NAME_CHARS ? full : `${place.name}, ${place.country}`;
}

/** One suggestion's line: the place's label. */
export function place_option_text(place) {
  return place_label(place);
}

export function places_url(text, limit = PLACE_SUGGESTIONS) {
  return places_address(text, limit);
}

function searchable(text) {
  const trimmed = text.trim();
  if (!trimmed || new TextEncoder().encode(trimmed).length > MAX_PLACE_TEXT_BYTES) return null;
  return trimmed;
}

export class PlaceSearchState {
  text = $state('');
  results = $state([]);
  active = $state(-1);
  open = $state(false);

  #delay;
  #timer = null;
  #asked = 0;

  constructor({ delay_ms = PLACE_TYPING_DELAY_MS } = {}) {
    this.#delay = delay_ms;
  }

  /** The user typed: ask again once the typing pauses. */
  input(text) {
    this.text = text;
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => this.search(), this.#delay);
  }

  /** Asks for the current text; an answer overtaken by a later question is dropped. */
  async search() {
    clearTimeout(this.#timer);
    const asked = ++this.#asked;
    const text = searchable(this.text);
    if (text === null) {
      this.close();
      this.results = [];
      return;
    }
    let found = [];
    try {
      const answer = await get_json(places_url(text));
      if (answer.ok && Array.isArray(answer.body)) found = answer.body;
    } catch {
      // The list simply stays empty; the next key asks again.
    }
    if (asked !== this.#asked) return;
    this.results = found;
    this.active = -1;
    this.open = found.length > 0;
  }

  close() {
    this.open = false;
    this.active = -1;
  }

  /**
   * Arrows move through the open list (wrapping), Enter chooses the highlighted place,
   * Escape closes the list. Returns the chosen place, or null; `handled` says whether the key
   * was the field's (so the caller stops the browser's own use of it).
   */
  key(name) {
    const n = this.results.length;
    if (name === 'ArrowDown' || name === 'ArrowUp') {
      if (n === 0) return { handled: false, chosen: null };
      const from = this.open ? this.active : -1;
      this.open = true;
      if (name === 'ArrowDown') this.active = from < 0 ? 0 : (from + 1) % n;
      else this.active = from <= 0 ? n - 1 : from - 1;
      return { handled: true, chosen: null };
    }
    if (name === 'Enter') {
      if (!this.open || this.active < 0) return { handled: false, chosen: null };
      return { handled: true, chosen: this.choose(this.active) };
    }
    if (name === 'Escape') {
      if (!this.open) return { handled: false, chosen: null };
      this.close();
      return { handled: true, chosen: null };
    }
    return { handled: false, chosen: null };
  }

  choose(index) {
    const place = this.results[index];
    if (!place) return null;
    this.text = place_label(place);
    this.close();
    return place;
  }
}

/** Copies a chosen place into the observer form's fields. */
export function fill_from_place(form, place) {
  form.name = place_label(place);
  form.latitude = place.latitude_deg;
  form.longitude = place.longitude_deg;
  form.elevation = place.elevation_m;
  form.error = null;
}
