// Asks one endpoint at most once a period while someone wants its answer: at once when
// switched on (unless the last answer is younger than the period), then every period, until
// switched off. Answers that arrive after switching off are dropped; a failed request keeps
// the last answer and waits for the next turn.

import { json_if_ok } from './api.js';

export const MINUTE_MS = 60_000;

export class Poll {
  /**
   * @param {string} url
   * @param {(body: any) => void} on_data
   * @param {{ period_ms?: number, now?: () => number }} [options]
   */
  constructor(url, on_data, { period_ms = MINUTE_MS, now = () => Date.now() } = {}) {
    this.url = url;
    this.on_data = on_data;
    this.period_ms = period_ms;
    this.now = now;
    this.active = false;
    /** @type {number | null} when the last request went out */
    this.asked_at = null;
    /** @type {ReturnType<typeof setTimeout> | undefined} */
    this.timer = undefined;
    this.generation = 0;
  }

  /** @param {boolean} on */
  set_active(on) {
    if (on === this.active) return;
    this.active = on;
    clearTimeout(this.timer);
    this.generation++;
    if (!on) return;
    const wait = this.asked_at === null ? 0 : Math.max(0, this.asked_at + this.period_ms - this.now());
    this.schedule(wait);
  }

  /** Asks again now, whatever the time of the last request (the observer moved). */
  refresh() {
    if (!this.active) return;
    clearTimeout(this.timer);
    this.generation++;
    this.schedule(0);
  }

  stop() {
    this.set_active(false);
  }

  /** @param {number} wait_ms */
  schedule(wait_ms) {
    const generation = this.generation;
    this.timer = setTimeout(() => {
      if (generation !== this.generation) return;
      this.ask(generation);
      this.schedule(this.period_ms);
    }, wait_ms);
  }

  /** @param {number} generation */
  async ask(generation) {
    this.asked_at = this.now();
    // A failure keeps the last answer; the next turn asks again.
    const body = await json_if_ok(this.url);
    if (body !== undefined && generation === this.generation) this.on_data(body);
  }
}
