// The element list by name (GET /api/v1/satellites) as Settings needs it: the names of the
// satellites added by number, and which alert names answer to a satellite. Asked each time
// Settings opens.
import { SATELLITES_URL, json_if_ok } from '../api.js';

export class SatelliteListState {
  /** The last list; null while none has come or the backend could not answer. */
  list = $state.raw(null);

  /** Asks now; resolves to the list, or null (a failure keeps the list there was). */
  async refresh() {
    const body = await json_if_ok(SATELLITES_URL);
    if (Array.isArray(body)) this.list = body;
    return this.list;
  }
}

export const satellite_list = new SatelliteListState();
