// The element status (GET /api/v1/tle/status): where the satellites come from, how old they
// are, which sources failed. One answer for every part of the page that shows it, asked again
// when the stream's count of element sets changes, once a minute while the page follows it
// (its ages move on), and when a part needs it fresh.
import { TLE_STATUS_URL, json_if_ok } from '../api.js';

export const STATUS_POLL_MS = 60 * 1000;

export class ElementsState {
  /** The last answer; null while none has come or the backend could not answer. */
  status = $state.raw(null);
  /** The stream's count of element sets; null before the first snapshot. */
  count = $state(null);

  /** @type {Promise<any> | null} */
  #asking = null;

  /** Asks now; resolves to the answer, or null. */
  refresh() {
    const asking = json_if_ok(TLE_STATUS_URL)
      .catch(() => undefined)
      .then((body) => {
        if (this.#asking === asking) this.#asking = null;
        this.status = body ?? null;
        return this.status;
      });
    this.#asking = asking;
    return asking;
  }

  /** The answer there is, else the one under way, else a new question's. */
  known() {
    return this.status !== null ? Promise.resolve(this.status) : (this.#asking ?? this.refresh());
  }

  /** The stream's count of element sets: a change means the list was replaced. */
  count_seen(tle_count) {
    if (typeof tle_count !== 'number') return;
    const before = this.count;
    this.count = tle_count;
    if (before !== null && before !== tle_count) this.refresh();
  }

  /** Asks now and each minute; returns the function that stops it. */
  follow(poll_ms = STATUS_POLL_MS) {
    this.refresh();
    const timer = setInterval(() => this.refresh(), poll_ms);
    return () => clearInterval(timer);
  }
}

export const elements = new ElementsState();
