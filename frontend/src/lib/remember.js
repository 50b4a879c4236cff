// The page's opt-in memory: a control's last state in localStorage. Storage can be
// missing or refuse writes (private windows, a full quota); the control then simply
// starts from its default again.

const PREFIX = 'orvane.';

/** @typedef {{ getItem(key: string): string | null, setItem(key: string, value: string): void } | null | undefined} KeyStore */

/** @param {string} key @param {any} fallback @param {KeyStore} [storage] */
export function remembered(key, fallback, storage = globalThis.localStorage) {
  try {
    const text = storage?.getItem(PREFIX + key);
    if (text === null || text === undefined) return fallback;
    const value = JSON.parse(text);
    return typeof value === typeof fallback ? value : fallback;
  } catch {
    return fallback;
  }
}

/** @param {string} key @param {any} value @param {KeyStore} [storage] */
export function remember(key, value, storage = globalThis.localStorage) {
  try {
    storage?.setItem(PREFIX + key, JSON.stringify(value));
  } catch {
    // Not remembered: the next page starts from the default.
  }
}
