// One satellite's radio figures, asked again every second while the Radio tab shows them, and
// its next pass (asked when the satellite changes).
import { SATELLITES_URL, error_text, get_json, json_if_ok, pass_url, radio_url } from './api.js';

export const RADIO_POLL_MS = 1000;

export class RadioFeed {
  /** The satellite asked for: a name or catalogue number. */
  name = $state('');
  /** GET /api/v1/radio/:name, or null. */
  radio = $state.raw(null);
  error = $state(null);
  /** The next pass above the horizon, or null. */
  next_pass = $state.raw(null);
  /** Every satellite of the element list, for the chooser. */
  satellites = $state.raw([]);
  #timer = null;
  #asked = 0;

  start() {
    json_if_ok(SATELLITES_URL).then((body) => {
      if (Array.isArray(body)) this.satellites = body;
    });
    this.#timer = setInterval(() => this.refresh(), RADIO_POLL_MS);
  }

  stop() {
    clearInterval(this.#timer);
    this.#timer = null;
  }

  /** @param {string} name */
  choose(name) {
    this.name = name.trim();
    this.radio = null;
    this.next_pass = null;
    this.error = null;
    if (this.name === '') return;
    this.refresh();
    const asked = this.name;
    json_if_ok(pass_url(asked, 2, 0)).then((body) => {
      if (this.name === asked) this.next_pass = body?.passes?.[0] ?? null;
    });
  }

  async refresh() {
    if (this.name === '') return;
    const asked = this.name;
    const n = ++this.#asked;
    try {
      const answer = await get_json(radio_url(asked));
      if (n !== this.#asked || asked !== this.name) return;
      if (answer.ok && answer.body) {
        this.radio = answer.body;
        this.error = null;
      } else {
        this.error = error_text(answer);
      }
    } catch (err) {
      if (n === this.#asked) this.error = String(err?.message || err);
    }
  }
}
