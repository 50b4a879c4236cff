// The observer panel's behaviour: the fields, the ZIP lookup and the save.
import { OBSERVER_URL, ZIP_TABLE_URL, error_text, get_json, put_json } from './api.js';

export const ZIP_LENGTH = 5;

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

  #load_table = zip_table_loader();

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
  }

  async save(on_saved) {
    this.saving = true;
    this.error = null;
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
