// The station's tracking: the only reader and writer of /api/v1/track on the page. Read once a
// second while a view watches it (watch() returns the function that stops watching).
import { TRACK_URL, delete_request, error_text, get_json, put_json } from '../api.js';
import { track_body } from '../radio.js';

export const TRACK_POLL_MS = 1000;

export class TrackStore {
  /** GET /api/v1/track as last answered; null until read. */
  status = $state.raw(null);
  /** Why the last request failed, or null. */
  error = $state(null);
  #watchers = 0;
  #timer = null;

  async refresh() {
    try {
      const answer = await get_json(TRACK_URL);
      if (answer.ok && answer.body) {
        this.status = answer.body;
        this.error = null;
      } else {
        this.error = error_text(answer);
      }
    } catch (err) {
      this.error = String(err?.message || err);
    }
  }

  /** @param {string} name @param {string | null} transmitter_uuid @param {number | null} [downlink_hz] */
  async start(name, transmitter_uuid, downlink_hz = null) {
    return this.#send(() => put_json(TRACK_URL, track_body(name, transmitter_uuid, downlink_hz)));
  }

  async stop() {
    return this.#send(() => delete_request(TRACK_URL));
  }

  async #send(request) {
    try {
      const answer = await request();
      if (answer.ok && answer.body) {
        this.status = answer.body;
        this.error = null;
        return true;
      }
      this.error = error_text(answer);
    } catch (err) {
      this.error = String(err?.message || err);
    }
    return false;
  }

  watch() {
    if (this.#watchers++ === 0) {
      this.refresh();
      this.#timer = setInterval(() => this.refresh(), TRACK_POLL_MS);
    }
    return () => {
      if (--this.#watchers === 0) {
        clearInterval(this.#timer);
        this.#timer = null;
      }
    };
  }
}

export const track = new TrackStore();
