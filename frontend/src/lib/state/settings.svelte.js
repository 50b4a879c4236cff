// The user's settings document: the only reader and writer of /api/v1/settings on the page.
// The endpoint takes the whole document on every PUT, so a part of the page that changes one
// member must send every other member as it stands. Every read and write goes through one
// queue, and each write starts from the document the previous one left: two parts saving
// at the same moment both keep their change.
import { SETTINGS_URL, get_json, put_json } from '../api.js';

/** @typedef {{ ok: boolean, error: string | null, not_saved: string | null, settings: any }} Outcome */

/** The answer's document without the members that only report on the write. */
function document_of(body) {
  const { saved: _saved, reason: _reason, ...settings } = body;
  return settings;
}

export class SettingsStore {
  /** The document as the backend last answered it; null until it has been read. */
  current = $state.raw(null);
  /** Why it could not be read, or null. */
  error = $state(null);

  /** @type {Promise<unknown>} */
  #queue = Promise.resolve();
  #read = null;

  /** @template T @param {() => Promise<T>} step @returns {Promise<T>} */
  #in_turn(step) {
    const done = this.#queue.then(step);
    this.#queue = done.catch(() => {});
    return done;
  }

  async #get() {
    try {
      const answer = await get_json(SETTINGS_URL);
      if (!answer.ok) throw new Error(answer.text || `status ${answer.status}`);
      if (answer.body === null || typeof answer.body !== 'object') throw new Error('unreadable answer');
      this.current = document_of(answer.body);
      this.error = null;
    } catch (err) {
      this.error = `Settings could not be read: ${err?.message || err}`;
    }
    return this.current;
  }

  /** The document, read the first time it is asked for; null when it cannot be read. */
  load() {
    this.#read ??= this.#in_turn(() => this.#get());
    return this.#read;
  }

  /** Reads it again (another window, or the settings file, may have changed it). */
  reload() {
    this.#read = this.#in_turn(() => this.#get());
    return this.#read;
  }

  /**
   * Changes the members of `partial` and keeps every other one as the latest document has
   * it. Resolves to what happened: `not_saved` when the change is in force but could not be
   * written to disk; `settings` the document in force afterwards.
   * @param {Record<string, any>} partial @returns {Promise<Outcome>}
   */
  update(partial) {
    return this.#in_turn(async () => {
      const base = this.current ?? (await this.#get());
      if (base === null) return { ok: false, error: this.error ?? 'Error', not_saved: null, settings: null };
      try {
        const answer = await put_json(SETTINGS_URL, JSON.stringify({ ...base, ...partial }));
        if (!answer.ok) return { ok: false, error: answer.text || 'Error', not_saved: null, settings: this.current };
        if (answer.body === null || typeof answer.body !== 'object') return { ok: false, error: 'unreadable answer', not_saved: null, settings: this.current };
        this.current = document_of(answer.body);
        const not_saved = answer.body.saved === false ? String(answer.body.reason ?? '') : null;
        return { ok: true, error: null, not_saved, settings: this.current };
      } catch (err) {
        return { ok: false, error: err?.message || 'Error', not_saved: null, settings: this.current };
      }
    });
  }
}

export const settings = new SettingsStore();
