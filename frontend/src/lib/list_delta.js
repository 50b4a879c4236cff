// What changed between two keyed, ordered lists, as a small message: the sky worker
// sends it and the page applies it to its copy. Between two 3-s snapshots a handful of
// stars rise or set and a few hundred move; sending and applying only those keeps the
// page's share of an update small.
//
// A delta is { reset: items } or { removed: keys, added: [index, item][], changed:
// [index, item][] }. Indices are positions in the new list; added entries come in
// increasing index order. Items are plain { key, ... } records.

/**
 * Delta from `previous` (the items last sent, in order) to `next`. `differs(was, now)`
 * says whether an item present in both must be sent again. When items that stay in
 * both lists change their relative order, the delta is a reset. `index_of` maps the
 * keys of `previous` to their positions (key_index).
 */
export function list_delta(previous, next, differs, index_of = key_index(previous)) {
  if (!previous) return { reset: next };
  const added = [];
  const changed = [];
  let last = -1;
  let kept = 0;
  for (let i = 0; i < next.length; i++) {
    const item = next[i];
    const at = index_of.get(item.key);
    if (at === undefined) {
      added.push([i, item]);
      continue;
    }
    if (at < last) return { reset: next };
    last = at;
    kept++;
    if (differs(previous[at], item)) changed.push([i, item]);
  }
  const removed = [];
  if (kept !== previous.length) {
    const present = new Set();
    for (const item of next) present.add(item.key);
    for (const item of previous) if (!present.has(item.key)) removed.push(item.key);
  }
  return { removed, added, changed };
}

/** Map from key to position, for list_delta's `index_of` (built once, used twice). */
export function key_index(items) {
  const index_of = new Map();
  if (items) for (let i = 0; i < items.length; i++) index_of.set(items[i].key, i);
  return index_of;
}

export const is_empty_delta = (delta) => !delta.reset && delta.removed.length === 0 && delta.added.length === 0 && delta.changed.length === 0;

/**
 * Applies a delta to `items` (changed in place) and returns it. Calls, if given,
 * on.remove(item), on.add(index, item) in increasing index order once all removals are
 * done, and on.change(index, item, was), so a view can follow without a second pass.
 */
export function apply_list_delta(items, delta, on = {}) {
  if (delta.reset) {
    for (const item of items) on.remove?.(item);
    items.length = 0;
    delta.reset.forEach((item, i) => {
      items.push(item);
      on.add?.(i, item);
    });
    return items;
  }
  if (delta.removed.length) {
    const gone = new Set(delta.removed);
    let w = 0;
    for (let r = 0; r < items.length; r++) {
      const item = items[r];
      if (gone.has(item.key)) on.remove?.(item);
      else items[w++] = item;
    }
    items.length = w;
  }
  for (const [i, item] of delta.added) {
    items.splice(i, 0, item);
    on.add?.(i, item);
  }
  for (const [i, item] of delta.changed) {
    const was = items[i];
    items[i] = item;
    on.change?.(i, item, was);
  }
  return items;
}

/**
 * The page's copy of a list that arrives as deltas. Views subscribe with
 * fn(delta, items); one that subscribes late is handed the whole list as a reset first.
 */
export class ListModel {
  items = [];
  #listeners = new Set();
  #by_key = null;

  apply(delta) {
    apply_list_delta(this.items, delta);
    this.#by_key = null;
    for (const fn of this.#listeners) fn(delta, this.items);
  }

  get(key) {
    this.#by_key ??= new Map(this.items.map((item) => [item.key, item]));
    return this.#by_key.get(key);
  }

  subscribe(fn) {
    this.#listeners.add(fn);
    if (this.items.length) fn({ reset: this.items.slice() }, this.items);
    return () => this.#listeners.delete(fn);
  }
}
