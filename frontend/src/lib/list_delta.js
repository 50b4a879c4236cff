// What changed between two keyed, ordered lists, as a small message: the sky worker
// sends it and the page applies it to its copy. Between two 3-s snapshots a handful of
// stars rise or set and a few hundred move; sending and applying only those keeps the
// page's share of an update small.
//
// A delta is { reset: items } or { removed: keys, added: [index, item][], changed:
// [index, item][] }. Indices are positions in the new list; added entries come in
// increasing index order. Items are plain { key, ... } records.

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
