// The star rows of the object list: thousands of them, of which a scrolling panel 720px
// high shows about thirty. Only the rows in view (and a few around them) exist as
// elements; the block keeps the height of all rows, so the scroll bar, the wheel and the
// keys reach every star as before.
import { object_rows_layer } from './keyed_nodes.js';

const OVERSCAN_ROWS = 15;

/**
 * Rows [first, last) to build for a view that starts view_top pixels below the top of
 * the rows block (negative while the block begins lower down) and is view_height tall.
 * Without a row height (no layout yet, or none at all) every row is built.
 * @returns {[number, number]}
 */
export function visible_range(count, row_height, view_top, view_height, overscan = OVERSCAN_ROWS) {
  if (!(row_height > 0)) return [0, count];
  const first = Math.min(count, Math.max(0, Math.floor(view_top / row_height) - overscan));
  const last = Math.min(count, Math.max(0, Math.ceil((view_top + view_height) / row_height) + overscan));
  return [first, Math.max(first, last)];
}

/**
 * Shows the rows of `model` (a ListModel of object rows) inside `block`, a descendant of
 * the scrolling element `scroller`. Returns the function that detaches it.
 */
export function virtual_rows(block, scroller, model, { doc = document, raf = (fn) => requestAnimationFrame(fn) } = {}) {
  const win = doc.createElement('div');
  block.append(win);
  const update = object_rows_layer(doc);
  let row_height = 0;
  let measured = false;
  let view_top = 0;
  let view_height = 0;
  /** @type {[number, number]} */
  let range = [-1, -1];
  let dirty = true;
  let pending = false;

  // Reading positions forces a layout, so a data update uses the geometry read at the
  // last scroll or resize: the overscan covers a group above it growing by a few rows.
  function measure() {
    const items = model.items;
    if (!measured && items.length) {
      if (!win.firstChild) update(win, items.slice(0, 1));
      const first = /** @type {HTMLElement | null} */ (win.firstChild);
      const height = first?.getBoundingClientRect().height ?? 0;
      if (height !== row_height) dirty = true;
      row_height = height;
      measured = true;
    }
    if (row_height) {
      view_top = scroller.getBoundingClientRect().top - block.getBoundingClientRect().top;
      view_height = scroller.clientHeight;
    }
  }

  function render() {
    if (!measured) measure();
    const items = model.items;
    const next = visible_range(items.length, row_height, view_top, view_height);
    if (!dirty && next[0] === range[0] && next[1] === range[1]) return;
    block.style.height = row_height ? `${items.length * row_height}px` : '';
    win.style.transform = next[0] ? `translateY(${next[0] * row_height}px)` : '';
    update(win, items.slice(next[0], next[1]));
    range = next;
    dirty = false;
  }

  function check() {
    pending = false;
    measure();
    render();
  }

  function schedule_check() {
    if (pending) return;
    pending = true;
    raf(check);
  }

  const stop = model.subscribe((delta) => {
    const shifted = delta.reset || delta.added.length || delta.removed.length;
    if (!shifted && !touches(delta, range)) return;
    dirty = true;
    render();
  });
  scroller.addEventListener('scroll', schedule_check, { passive: true });
  const resized =
    typeof ResizeObserver === 'function'
      ? new ResizeObserver(() => {
          measured = false;
          schedule_check();
        })
      : null;
  resized?.observe(scroller);

  return () => {
    stop();
    scroller.removeEventListener('scroll', schedule_check);
    resized?.disconnect();
    win.remove();
    block.style.height = '';
  };
}

function touches(delta, [first, last]) {
  for (const [i] of delta.changed) if (i >= first && i < last) return true;
  return false;
}
