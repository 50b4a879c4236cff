// The page's opt-in memory: a control's last state in localStorage, the one place the page
// touches it. Storage can be missing or refuse reads and writes (private windows, a full
// quota, a locked-down web view); the control then simply starts from its default again.

const PREFIX = 'orvane.';

function store() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The text kept under `key`, or null. @param {string} key */
export function read_item(key) {
  try {
    return store()?.getItem(PREFIX + key) ?? null;
  } catch {
    return null;
  }
}

/** Keeps `text` under `key`; null forgets it. @param {string} key @param {string | null} text */
export function write_item(key, text) {
  try {
    if (text === null) store()?.removeItem(PREFIX + key);
    else store()?.setItem(PREFIX + key, text);
  } catch {
    // Not remembered: the next page starts from the default.
  }
}

/** A value kept as JSON, or `fallback` when none of its type is kept. @param {string} key @param {any} fallback */
export function remembered(key, fallback) {
  const text = read_item(key);
  if (text === null) return fallback;
  try {
    const value = JSON.parse(text);
    return typeof value === typeof fallback ? value : fallback;
  } catch {
    return fallback;
  }
}

/** @param {string} key @param {any} value */
export function remember(key, value) {
  write_item(key, JSON.stringify(value));
}

/**
 * One of `choices` as kept under `key`, or `fallback` when none of them is kept (a choice
 * the page no longer offers included). @param {string} key @param {readonly any[]} choices @param {any} fallback
 */
export function remembered_choice(key, choices, fallback) {
  const text = read_item(key);
  if (text === null) return fallback;
  try {
    const value = JSON.parse(text);
    return choices.includes(value) ? value : fallback;
  } catch {
    return fallback;
  }
}
