// The observer panel's behaviour: the fields, the ZIP lookup, the zone that typed coordinates
// bring with them, and the save.
import { OBSERVER_URL, ZIP_TABLE_URL, error_text, get_json, nearest_place_url, put_json } from './api.js';
import { place_label } from './place_search.svelte.js';

export const ZIP_LENGTH = 5;
// Typed coordinates are looked up once the typing pauses.
export const ZONE_LOOKUP_DELAY_MS = 300;

/** The nearest place's answer as the zone field's note needs it, or null. */
export function read_nearest(body) {
  if (!body || typeof body.time_zone !== 'string' || typeof body.name !== 'string' || !Number.isFinite(body.distance_km)) return null;
  return { time_zone: body.time_zone, label: place_label(body), distance_km: body.distance_km };
}

/** "Zone of Shinjuku, Tokyo, JP, 2 km away": where the zone offered for coordinates comes from. */
export function nearest_zone_text(near) {
  const km = near.distance_km;
  const away = km < 1 ? 'under 1 km away' : `${Math.round(km).toLocaleString('en-US')} km away`;
  return `Zone of ${near.label}, ${away}`;
}

function in_range(value, limit) {
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= limit;
}

/** Fetches the ZIP table on demand; only a successful fetch is kept, so a failed one is tried again. */
export function zip_table_loader() {
  let table = null;
  return async function load() {
    if (table) return table;
    try {
      const answer = await get_json(ZIP_TABLE_URL);
      if (answer.ok && answer.body !== null && typeof answer.body === 'object') table = answer.body;
    } catch {
      // No message: the next lookup simply tries again.
    }
    return table;
  };
}

function number_or_zero(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

/** What the page says when a change took effect but could not be kept on disk. */
export function not_saved_text(reason) {
  return `In use, but not saved for the next start: ${reason || 'unknown reason'}`;
}

/** The PUT body, members in the order the backend documents. */
export function observer_body({ name, latitude, longitude, elevation }) {
  return JSON.stringify({
    name,
    latitude_deg: number_or_zero(latitude),
    longitude_deg: number_or_zero(longitude),
    elevation_m: number_or_zero(elevation),
  });
}

export class ObserverFormState {
  name = $state('Atlanta, GA');
  latitude = $state(33.749);
  longitude = $state(-84.388);
  elevation = $state(320);
  zip = $state('');
  folded = $state(true);
  saving = $state(false);
  zip_loading = $state(false);
  error = $state(null);
  /** The zone field's text: an IANA name, empty for the place's own. */
  zone_text = $state('');
  /** Where the zone in the field came from when typed coordinates brought it, else null. */
  zone_from = $state.raw(null);

  #load_table = zip_table_loader();
  #delay_ms;
  #zone_typed = false;
  #zone_timer = null;
  #zone_asked = 0;

  constructor({ zone_delay_ms = ZONE_LOOKUP_DELAY_MS } = {}) {
    this.#delay_ms = zone_delay_ms;
  }

  /** The zone in force (or a chosen place's) fills the field; what the user typed there goes. */
  show_zone(name) {
    this.zone_text = name ?? '';
    this.zone_from = null;
    this.#zone_typed = false;
  }

  /** The user typed in the zone field: that choice stands until the field is filled again. */
  zone_typed(text) {
    this.zone_text = text;
    this.zone_from = null;
    this.#zone_typed = true;
  }

  /** The coordinates were typed (or looked up): their nearest place's zone is offered. */
  coordinates_typed() {
    clearTimeout(this.#zone_timer);
    this.#zone_timer = setTimeout(() => this.lookup_zone(), this.#delay_ms);
  }

  /**
   * Asks for the place nearest to the coordinates in the fields and puts its zone in the field,
   * unless the user typed a zone there meanwhile; a lookup overtaken by later coordinates, or
   * failing, changes nothing.
   */
  async lookup_zone() {
    clearTimeout(this.#zone_timer);
    this.#zone_timer = null;
    const asked = ++this.#zone_asked;
    const { latitude, longitude } = this;
    if (!in_range(latitude, 90) || !in_range(longitude, 180)) return;
    let near = null;
    try {
      const answer = await get_json(nearest_place_url(latitude, longitude));
      if (answer.ok) near = read_nearest(answer.body);
    } catch {
      // The field keeps its zone.
    }
    if (asked !== this.#zone_asked || near === null || this.#zone_typed) return;
    this.zone_text = near.time_zone;
    this.zone_from = near;
  }

  get lookup_disabled() {
    return this.zip.length !== ZIP_LENGTH || this.zip_loading;
  }

  /** The observer in force fills the fields (none yet: the fields keep what they hold). */
  copy_in(observer) {
    if (!observer) return;
    this.name = observer.name;
    this.latitude = observer.latitude_deg;
    this.longitude = observer.longitude_deg;
    this.elevation = observer.elevation_m;
  }

  toggle_folded() {
    this.folded = !this.folded;
  }

  async lookup() {
    const zip = this.zip;
    if (zip.length !== ZIP_LENGTH) return;
    this.zip_loading = true;
    const table = await this.#load_table();
    this.zip_loading = false;
    if (!table) return;
    const entry = Object.hasOwn(table, zip) ? table[zip] : undefined;
    if (!Array.isArray(entry)) {
      this.error = `ZIP ${zip} not found`;
      return;
    }
    this.latitude = entry[0];
    this.longitude = entry[1];
    this.elevation = 0;
    this.name = `ZIP ${zip}`;
    this.error = null;
    this.coordinates_typed();
  }

  async save(on_saved) {
    this.saving = true;
    this.error = null;
    // Coordinates typed just before Save bring their zone with them.
    if (this.#zone_timer !== null) await this.lookup_zone();
    try {
      const answer = await put_json(OBSERVER_URL, observer_body(this));
      if (!answer.ok) {
        this.error = answer.text || 'Error';
      } else if (answer.body === null) {
        this.error = 'unreadable answer';
      } else {
        // The location is in use either way; when it was to be remembered and could not be,
        // the answer says so and the panel stays open to show it.
        const { saved, reason, ...observer } = answer.body;
        on_saved(observer);
        if (saved === false) this.error = not_saved_text(reason);
        else this.folded = true;
      }
    } catch (err) {
      this.error = err?.message || 'Error';
    } finally {
      this.saving = false;
    }
  }
}
