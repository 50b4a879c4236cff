// Where the map's labels go. Each label stands beside its mark, in the first place of a short
// list where it overlaps no label placed before it, no other mark and no fixed text of the
// chart (compass letters, ring labels), and lies inside the chart's disc; a label with no
// such place is not drawn. Labels are placed in priority order — the Sun, the Moon, the
// planets, then the satellites from the highest down — and each tries first the place it had
// at the last update, so labels do not hop about as the sky turns.
//
// Coordinates are the map's view-box units (see projection.js); a box is { x0, y0, x1, y1 }.
import { BACKGROUND_R, BODY_STYLES, CX, CY, VIEW_SIZE, chart_grid } from './projection.js';

// The part of a line of text above and below its baseline, as shares of the font size
// (generous for the page's sans-serif, so that two boxes that miss really do not touch).
const ASCENT = 0.8;
const DESCENT = 0.25;
// Room kept around every label box.
const PAD = 1;
// Marks smaller than this (a satellite's dot) may be covered by a label that finds no other room.
const SOFT_MARK_R = 4;

/**
 * A label's width when the page cannot measure it (no canvas, as in the unit tests): the
 * average advance of the sans-serif faces the page uses, a little over.
 * @param {string} text @param {number} size @param {boolean} [bold]
 */
export function estimate_width(text, size, bold = false) {
  return text.length * size * (bold ? 0.64 : 0.6);
}

/**
 * Widths measured by the browser in `font_family`, remembered per text; falls back to
 * estimate_width where no canvas can be had.
 * @param {string} font_family
 * @returns {(text: string, size: number, bold?: boolean) => number}
 */
export function text_measurer(font_family) {
  const context = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(1, 1).getContext('2d') : null;
  if (!context) return estimate_width;
  const widths = new Map();
  return (text, size, bold = false) => {
    const key = `${size}|${bold ? 1 : 0}|${text}`;
    let w = widths.get(key);
    if (w === undefined) {
      context.font = `${bold ? '600 ' : ''}${size}px ${font_family}`;
      w = context.measureText(text).width;
      widths.set(key, w);
    }
    return w;
  };
}

/**
 * The places a label may take around its mark, in the order tried: dx, dy of the text's
 * anchor from the mark's centre and the text's anchor. `gap` is the room between mark and
 * text; `size` the font size. The first place of each order is where the map always put
 * that kind of label: a satellite's up and to the right, a body's to the right. Worked out
 * once per kind of label.
 */
function places(order, gap, size) {
  const key = `${order.join()}|${gap}|${size}`;
  let list = place_lists.get(key);
  if (list) return list;
  const mid = Math.round(size * 0.3);
  const below = gap + Math.round(size * 0.7);
  const all = {
    e: [gap, mid, 'start'],
    ne: [gap, -gap, 'start'],
    se: [gap, below, 'start'],
    w: [-gap, mid, 'end'],
    nw: [-gap, -gap, 'end'],
    sw: [-gap, below, 'end'],
    n: [0, -gap - 1, 'middle'],
    s: [0, gap + Math.round(size * ASCENT), 'middle'],
  };
  list = order.map((name) => ({ name, dx: all[name][0], dy: all[name][1], anchor: all[name][2] }));
  place_lists.set(key, list);
  return list;
}
const place_lists = new Map();
export const SATELLITE_ORDER = ['ne', 'se', 'nw', 'sw', 'e', 'w', 'n', 's'];
export const BODY_ORDER = ['e', 'w', 'n', 's', 'ne', 'se', 'nw', 'sw'];

/** The box of a text of `width` whose anchor stands at (x, y). */
export function text_box(x, y, width, size, anchor) {
  const x0 = anchor === 'end' ? x - width : anchor === 'middle' ? x - width / 2 : x;
  return { x0: x0 - PAD, y0: y - size * ASCENT - PAD, x1: x0 + width + PAD, y1: y + size * DESCENT + PAD };
}

const overlaps = (a, b) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;

/** Every corner of the box within the disc. */
function inside_disc(box, disc) {
  const r2 = disc.r * disc.r;
  const dx0 = (box.x0 - disc.cx) ** 2;
  const dx1 = (box.x1 - disc.cx) ** 2;
  const dy0 = (box.y0 - disc.cy) ** 2;
  const dy1 = (box.y1 - disc.cy) ** 2;
  return Math.max(dx0, dx1) + Math.max(dy0, dy1) <= r2;
}

// Boxes filed by the cells of a coarse grid over the view box that they touch, so that a
// label is tested only against what stands near it: 250 satellites cost a few thousand box
// tests, not 60,000. Plain loops and arrays: the page runs this once per 3-s update, mostly
// before the engine has optimised it.
const CELL = 48;
const CELLS = Math.ceil(VIEW_SIZE / CELL) + 1;
const cell_of = (v) => Math.min(CELLS - 1, Math.max(0, Math.floor(v / CELL)));
class BoxGrid {
  /** @type {{ box: any, owner: any, soft: boolean }[][]} */
  #cells = Array.from({ length: CELLS * CELLS }, () => []);
  /** A soft box may be covered when nothing else can be had (a satellite's dot). */
  add(box, owner = null, soft = false) {
    const entry = { box, owner, soft };
    const x1 = cell_of(box.x1);
    const y1 = cell_of(box.y1);
    for (let cx = cell_of(box.x0); cx <= x1; cx++) for (let cy = cell_of(box.y0); cy <= y1; cy++) this.#cells[cy * CELLS + cx].push(entry);
  }
  /** Whether `box` is clear of everything filed (of the hard boxes only, with `soft_ok`), except what belongs to `owner`. */
  clear(box, owner, soft_ok) {
    const x1 = cell_of(box.x1);
    const y1 = cell_of(box.y1);
    for (let cx = cell_of(box.x0); cx <= x1; cx++) {
      for (let cy = cell_of(box.y0); cy <= y1; cy++) {
        const list = this.#cells[cy * CELLS + cx];
        for (let i = 0; i < list.length; i++) {
          const e = list[i];
          if (e.owner !== owner && !(soft_ok && e.soft) && overlaps(e.box, box)) return false;
        }
      }
    }
    return true;
  }
}

/**
 * Places the labels.
 * labels: { key, text, x, y (the mark's centre), r (its radius), size, bold?, gap, order },
 *   in priority order (the first is placed first); order is SATELLITE_ORDER or BODY_ORDER.
 * options: disc { cx, cy, r } every label stays inside; fixed: boxes no label may cover;
 *   width(text, size, bold): the text's width; previous: the last result, whose places are
 *   tried first.
 * Returns a Map from key to { x, y, anchor, place } for the labels drawn; a key left out is
 * a label not drawn.
 * A label may carry `tried` (its places, worked out by the caller) and `last` (the name of
 * its last place); each label placed gets `placed` as well.
 * @param {{ key: any, text: string, x: number, y: number, r: number, size: number, bold?: boolean, gap: number, order: string[], tried?: any[], last?: string, placed?: any }[]} labels
 * @param {{ disc: { cx: number, cy: number, r: number }, fixed?: { x0: number, y0: number, x1: number, y1: number }[], width?: (text: string, size: number, bold?: boolean) => number, previous?: Map<any, { place: string }> | null }} options
 */
export function place_labels(labels, { disc, fixed = [], width = estimate_width, previous = null }) {
  const taken = new BoxGrid();
  for (const box of fixed) taken.add(box);
  // Every mark is in the way of every other label; a small dot (a satellite's) only as long
  // as another place is free. A label's own mark and box are filed under the label itself.
  for (const l of labels) taken.add({ x0: l.x - l.r, y0: l.y - l.r, x1: l.x + l.r, y1: l.y + l.r }, l, l.r < SOFT_MARK_R);
  /** @type {Map<any, { x: number, y: number, anchor: string, place: string }>} */
  const placed = new Map();
  for (const l of labels) {
    const w = width(l.text, l.size, l.bold ?? false);
    let tried = l.tried ?? places(l.order, l.gap, l.size);
    const last = l.last ?? previous?.get(l.key)?.place;
    const first = last ? tried.findIndex((p) => p.name === last) : -1;
    if (first > 0) tried = [tried[first], ...tried.slice(0, first), ...tried.slice(first + 1)];
    // A place clear of everything, else one that covers only satellites' dots.
    let chosen = -1;
    let chosen_box = null;
    let soft = -1;
    let soft_box = null;
    for (let i = 0; i < tried.length; i++) {
      const p = tried[i];
      const box = text_box(l.x + p.dx, l.y + p.dy, w, l.size, p.anchor);
      if (!inside_disc(box, disc)) continue;
      if (taken.clear(box, l, false)) {
        chosen = i;
        chosen_box = box;
        break;
      }
      if (soft < 0 && taken.clear(box, l, true)) {
        soft = i;
        soft_box = box;
      }
    }
    if (chosen < 0) {
      chosen = soft;
      chosen_box = soft_box;
    }
    if (chosen < 0) continue;
    const p = tried[chosen];
    taken.add(chosen_box, l);
    const at = { x: l.x + p.dx, y: l.y + p.dy, anchor: p.anchor, place: p.name };
    l.placed = at;
    placed.set(l.key, at);
  }
  return placed;
}

// The sizes the map draws its labels at (SkyMap.svelte).
export const SATELLITE_LABEL_SIZE = 9;
export const BODY_LABEL_SIZE = 11;
export const RING_LABEL_SIZE = 10;
export const COMPASS_SIZE = 16;

/**
 * The chart's own texts as boxes in the marks' layer, which is flipped as a whole when the
 * chart is mirrored while the grid is not.
 * @param {ReturnType<typeof chart_grid>} grid @param {boolean} mirrored @param {typeof estimate_width} width
 */
export function fixed_text_boxes(grid, mirrored, width = estimate_width) {
  const boxes = [
    ...grid.letters.map((l) => text_box(l.x, l.y, width(l.text, COMPASS_SIZE, true), COMPASS_SIZE, 'middle')),
    ...grid.rings.map((r) => text_box(r.label_x, r.label_y, width(r.label, RING_LABEL_SIZE), RING_LABEL_SIZE, 'start')),
  ];
  if (!mirrored) return boxes;
  return boxes.map((b) => ({ x0: VIEW_SIZE - b.x1, y0: b.y0, x1: VIEW_SIZE - b.x0, y1: b.y1 }));
}

const BODY_RANK = new Map(Object.keys(BODY_STYLES).map((name, i) => [name, i]));

/**
 * The labels of one snapshot's marks (projection.js sky_marks), placed: { bodies, satellites },
 * each a Map from the mark's key to its label's place; a mark missing from it has no label.
 * Bodies come first (the Sun, the Moon, the planets), then the satellites nearest the zenith.
 * @param {{ bodies: any[], satellites: any[] }} marks
 * @param {{ mirrored?: boolean, width?: typeof estimate_width, previous?: { bodies: Map<any, any>, satellites: Map<any, any> } | null }} [options]
 */
export function map_labels(marks, { mirrored = false, width = estimate_width, previous = null } = {}) {
  const bodies = [...marks.bodies].sort((a, b) => (BODY_RANK.get(a.name) ?? 99) - (BODY_RANK.get(b.name) ?? 99));
  const satellites = marks.satellites.map((m) => ({ m, d2: (m.x - CX) ** 2 + (m.y - CY) ** 2 })).sort((a, b) => a.d2 - b.d2);
  const sat_places = places(SATELLITE_ORDER, 5, SATELLITE_LABEL_SIZE);
  const labels = [];
  for (const b of bodies) {
    const gap = b.r + 3;
    const last = previous?.bodies.get(b.key)?.place;
    labels.push({
      key: b.key,
      kind: 'body',
      text: b.name,
      x: b.x,
      y: b.y,
      r: b.r,
      size: BODY_LABEL_SIZE,
      bold: true,
      gap,
      order: BODY_ORDER,
      tried: places(BODY_ORDER, gap, BODY_LABEL_SIZE),
      last,
      placed: null,
    });
  }
  for (const { m } of satellites) {
    const last = previous?.satellites.get(m.key)?.place;
    labels.push({
      key: m.key,
      kind: 'sat',
      text: m.name,
      x: m.x,
      y: m.y,
      r: 2.5,
      size: SATELLITE_LABEL_SIZE,
      gap: 5,
      order: SATELLITE_ORDER,
      tried: sat_places,
      last,
      placed: null,
    });
  }
  place_labels(labels, { disc: { cx: CX, cy: CY, r: BACKGROUND_R }, fixed: fixed_text_boxes(chart_grid(mirrored), mirrored, width), width });
  const out = { bodies: new Map(), satellites: new Map() };
  for (const l of labels) if (l.placed) (l.kind === 'body' ? out.bodies : out.satellites).set(l.key, l.placed);
  return out;
}
