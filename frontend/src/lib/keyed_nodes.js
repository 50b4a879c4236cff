// Keyed reconciliation for the two big lists (thousands of star marks and star
// rows): each key keeps its element for as long as it is in the snapshot, and only
// the attributes or texts that changed are written. The framework's own keyed
// blocks do the same for the small lists; for ~4,400 stars every 3 s their
// per-item bookkeeping costs more than the drawing itself.

/**
 * Returns update(parent, items): items are { key, ... } in the order to show.
 * create(item) builds a new element; patch(element, item, previous_item) brings an
 * existing one up to date and should touch the DOM only where values differ.
 */
export function keyed_nodes(create, patch) {
  const nodes = new Map();
  let generation = 0;
  return function update(parent, items) {
    generation++;
    const order = [];
    let moved = false;
    let last_index = -1;
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      let entry = nodes.get(item.key);
      if (entry?.generation === generation) continue;
      if (entry) {
        patch(entry.el, item, entry.item);
        if (entry.index < last_index) moved = true;
        last_index = entry.index;
        entry.item = item;
      } else {
        moved = true;
        entry = { el: create(item), item, index: 0, generation };
        nodes.set(item.key, entry);
      }
      entry.generation = generation;
      entry.index = order.length;
      order.push(entry);
    }
    if (order.length !== nodes.size) {
      for (const [key, entry] of nodes) {
        if (entry.generation !== generation) {
          entry.el.remove();
          nodes.delete(key);
        }
      }
    }
    // Put the elements in list order; a steady sky needs no moves at all.
    if (moved) {
      let cursor = parent.firstChild;
      for (const { el } of order) {
        if (el === cursor) cursor = cursor.nextSibling;
        else parent.insertBefore(el, cursor);
      }
    }
  };
}

export function set_if_changed(el, name, value, previous) {
  if (value !== previous) el.setAttribute(name, value);
}

const SVG_NS = 'http://www.w3.org/2000/svg';

/**
 * Star marks: circles keyed like the marks list, moved by cx/cy, sized by magnitude.
 * Returns apply(parent, delta, items) for the deltas of a ListModel (list_delta.js):
 * only the marks named in the delta are touched; items is the list after the delta.
 * apply.set_look(opacity_of) changes how every mark is drawn: opacity_of(mark) is the opacity
 * to draw it at (how light the sky is, sky_light.js; 0 hides it, while it can still be
 * pointed at); null, the default, draws each mark at its own.
 * A mark drawn at opacity 0 is also left out of the browser's layout and paint
 * (display="none"): it would paint nothing, yet by day thousands of them would otherwise be
 * laid out and painted at every update. Pointing finds marks from the data, not the DOM.
 */
export function star_marks_layer(doc = document) {
  const nodes = new Map();
  /** @type {((mark: any) => number) | null} */
  let opacity_of = null;
  const drawn = (star) => (opacity_of ? opacity_of(star) : star.opacity);
  const show = (el, shown, was) => {
    set_if_changed(el, 'fill-opacity', shown, was);
    if (shown === 0 && was !== 0) el.setAttribute('display', 'none');
    else if (shown !== 0 && was === 0) el.removeAttribute('display');
  };
  const create = (star) => {
    const c = doc.createElementNS(SVG_NS, 'circle');
    c.setAttribute('cx', star.x);
    c.setAttribute('cy', star.y);
    c.setAttribute('r', star.r);
    const shown = drawn(star);
    c.setAttribute('fill-opacity', shown);
    if (shown === 0) c.setAttribute('display', 'none');
    c.setAttribute('data-key', star.key);
    nodes.set(star.key, { el: c, item: star, shown });
    return c;
  };
  function apply(parent, delta, items) {
    if (delta.reset) {
      for (const { el } of nodes.values()) el.remove();
      nodes.clear();
      const all = doc.createDocumentFragment();
      for (const star of delta.reset) if (!nodes.has(star.key)) all.append(create(star));
      parent.append(all);
      return;
    }
    for (const key of delta.removed) {
      nodes.get(key)?.el.remove();
      nodes.delete(key);
    }
    // In increasing index order the mark before each new one is already in place.
    for (const [i, star] of delta.added) {
      const before = i > 0 ? nodes.get(items[i - 1].key)?.el : null;
      const c = create(star);
      if (before) before.after(c);
      else parent.prepend(c);
    }
    for (const [, star] of delta.changed) {
      const node = nodes.get(star.key);
      if (!node) continue;
      const { el, item: was } = node;
      set_if_changed(el, 'cx', star.x, was.x);
      set_if_changed(el, 'cy', star.y, was.y);
      set_if_changed(el, 'r', star.r, was.r);
      const shown = drawn(star);
      show(el, shown, node.shown);
      node.item = star;
      node.shown = shown;
    }
  }
  /** @param {typeof opacity_of} next */
  apply.set_look = (next) => {
    opacity_of = next;
    for (const node of nodes.values()) {
      const shown = drawn(node.item);
      show(node.el, shown, node.shown);
      node.shown = shown;
    }
  };
  return apply;
}

/** Rows of the object list: a name and a position text, keyed. */
export function object_rows_layer(doc = document) {
  return keyed_nodes(
    (row) => {
      const div = doc.createElement('div');
      div.className = 'row';
      div.setAttribute('role', 'option');
      div.dataset.key = String(row.key);
      const name = doc.createElement('span');
      name.className = `name ${row.kind}`;
      name.textContent = row.name;
      const pos = doc.createElement('span');
      pos.className = 'pos';
      pos.textContent = row.position;
      div.append(name, pos);
      return div;
    },
    (div, row, was) => {
      if (row.name !== was.name) div.firstChild.textContent = row.name;
      if (row.position !== was.position) div.lastChild.firstChild.nodeValue = row.position;
    },
  );
}
