// Polar chart geometry: the horizon is a circle, the zenith its centre, altitude
// falls linearly outwards and azimuth runs clockwise from north at the top.

export const VIEW_SIZE = 720;
export const CX = VIEW_SIZE / 2;
export const CY = VIEW_SIZE / 2;
export const HORIZON_R = VIEW_SIZE / 2 - 40;
export const BACKGROUND_R = HORIZON_R + 20;
export const RING_ALTITUDES_DEG = [0, 30, 60];
export const SPOKE_AZIMUTHS_DEG = [0, 45, 90, 135, 180, 225, 270, 315];

/** Point on the chart, or null below the horizon (altitude exactly 0 is on the circle). */
export function project_alt_az(altitude_deg, azimuth_deg, cx = CX, cy = CY, radius = HORIZON_R) {
  if (!(altitude_deg >= 0)) return null;
  const r = radius * (1 - altitude_deg / 90);
  const theta = ((azimuth_deg - 90) * Math.PI) / 180;
  return { x: cx + r * Math.cos(theta), y: cy + r * Math.sin(theta) };
}

const BRIGHTEST_MAG = -1.5;
const FAINTEST_MAG = 5.5;
const MAG_SPAN = FAINTEST_MAG - BRIGHTEST_MAG;

function clamp_mag(mag) {
  return Math.min(FAINTEST_MAG, Math.max(BRIGHTEST_MAG, mag));
}

export function star_radius(mag) {
  return 3 - ((clamp_mag(mag) - BRIGHTEST_MAG) / MAG_SPAN) * 2.5;
}

export function star_opacity(mag) {
  return 1 - ((clamp_mag(mag) - BRIGHTEST_MAG) / MAG_SPAN) * 0.5;
}

// Mark sizes; each body's colour is the palette's, through its class (see app.css).
export const BODY_STYLES = {
  Sun: { tone: 'body-sun', radius: 8 },
  Moon: { tone: 'body-moon', radius: 8 },
  Mercury: { tone: 'body-mercury', radius: 5 },
  Venus: { tone: 'body-venus', radius: 5 },
  Mars: { tone: 'body-mars', radius: 5 },
  Jupiter: { tone: 'body-jupiter', radius: 5 },
  Saturn: { tone: 'body-saturn', radius: 5 },
};
const UNKNOWN_BODY = { tone: 'body-other', radius: 5 };

export function body_style(name) {
  return Object.hasOwn(BODY_STYLES, name) ? BODY_STYLES[name] : UNKNOWN_BODY;
}

export function ring_radius(altitude_deg) {
  return HORIZON_R * (1 - altitude_deg / 90);
}

/** The static grid: rings with their labels and the eight spokes; mirrored puts east on the left. */
export function chart_grid(mirrored = false) {
  // Each ring's label just outside it on the east spoke; the horizon's stands higher, clear
  // of the compass letter beside it.
  const rings = RING_ALTITUDES_DEG.map((a) => {
    const r = ring_radius(a);
    return { altitude_deg: a, r, label: `${a}°`, label_x: CX + r + 4, label_y: a === 0 ? CY - 13 : CY + 4 };
  });
  const spokes = SPOKE_AZIMUTHS_DEG.map((az) => ({ azimuth_deg: az, ...project_alt_az(0, az) }));
  const letters = [
    { text: 'N', x: CX, y: CY - HORIZON_R - 10 },
    { text: 'E', x: mirrored ? CX - HORIZON_R - 16 : CX + HORIZON_R + 16, y: CY + 5 },
    { text: 'S', x: CX, y: CY + HORIZON_R + 22 },
    { text: 'W', x: mirrored ? CX + HORIZON_R + 16 : CX - HORIZON_R - 16, y: CY + 5 },
  ];
  return { rings, spokes, letters };
}

/**
 * Keys for a keyed list whose natural key may repeat (two element sets under one
 * name, a catalogue listing a hip twice): the first keeps its key, later ones get
 * "#2", "#3"... so every object is drawn and marks still follow their object.
 * Keys keep their type (a hip stays a number) unless they repeat.
 */
export function unique_keys(items, key_of) {
  const keys = new Array(items.length);
  const seen = new Set();
  let repeats = null;
  for (let i = 0; i < items.length; i++) {
    const key = key_of(items[i]);
    if (!seen.has(key)) {
      seen.add(key);
      keys[i] = key;
      continue;
    }
    repeats ??= new Map();
    const n = (repeats.get(key) ?? 1) + 1;
    repeats.set(key, n);
    keys[i] = `${key}#${n}`;
  }
  return keys;
}

// Star marks are placed on a half-unit grid (720 units span at most 720 px, so a
// mark is at most a quarter pixel off). The sky turns by about 0.07 units in 3 s,
// so between two snapshots most marks keep their exact position, and a mark that
// does not move costs the browser nothing to redraw.
const STAR_GRID = 2;
export const snap_star = (v) => Math.round(v * STAR_GRID) / STAR_GRID;

/** Star marks of a star list (keys as from unique_keys by hip, computed when not given). */
export function star_marks(star_list, star_keys = null, out = []) {
  star_keys ??= unique_keys(star_list, (s) => s.hip);
  for (let i = 0; i < star_list.length; i++) {
    const s = star_list[i];
    const p = project_alt_az(s.altitude_deg, s.azimuth_deg);
    if (p) out.push({ key: star_keys[i], x: snap_star(p.x), y: snap_star(p.y), r: star_radius(s.mag), opacity: star_opacity(s.mag) });
  }
  return out;
}

/** Marks to draw for one snapshot: only what stands above the horizon, in list order. */
export function sky_marks(sky) {
  const stars = [];
  const satellites = [];
  const bodies = [];
  star_marks(sky?.stars ?? [], null, stars);
  const sat_list = sky?.satellites ?? [];
  const sat_keys = unique_keys(sat_list, (s) => s.name);
  for (let i = 0; i < sat_list.length; i++) {
    const s = sat_list[i];
    const p = project_alt_az(s.altitude_deg, s.azimuth_deg);
    if (p) satellites.push({ key: sat_keys[i], name: s.name, x: p.x, y: p.y });
  }
  for (const b of sky?.celestials ?? []) {
    const p = project_alt_az(b.altitude_deg, b.azimuth_deg);
    if (!p) continue;
    const { tone, radius } = body_style(b.body);
    bodies.push({ key: b.body, name: b.body, x: p.x, y: p.y, r: radius, tone, label_x: p.x + radius + 3, label_y: p.y + 3 });
  }
  return { stars, satellites, bodies: dedupe_body_keys(bodies) };
}

function dedupe_body_keys(bodies) {
  const keys = unique_keys(bodies, (b) => b.key);
  bodies.forEach((b, i) => (b.key = keys[i]));
  return bodies;
}

export const MARK_KINDS = ['star', 'satellite', 'body'];
const marks_of = (marks, kind) => (kind === 'star' ? marks.stars : kind === 'satellite' ? marks.satellites : marks.bodies);

/** The drawn mark of one object, or null when it is not on the map. */
export function find_mark(marks, kind, key) {
  const wanted = String(key);
  return marks_of(marks, kind)?.find((m) => String(m.key) === wanted) ?? null;
}

/**
 * The mark nearest to (x, y) within max_dist, as { kind, key, x, y }, or null.
 * On a tie the later kind wins, so a planet on top of a star is the one picked.
 */
export function nearest_mark(marks, x, y, max_dist) {
  let best = null;
  let best_d2 = max_dist * max_dist;
  for (const kind of MARK_KINDS) {
    for (const m of marks_of(marks, kind)) {
      const dx = m.x - x;
      const dy = m.y - y;
      const d2 = dx * dx + dy * dy;
      if (d2 <= best_d2) {
        best_d2 = d2;
        best = { kind, key: m.key, x: m.x, y: m.y };
      }
    }
  }
  return best;
}

/** Where the keyboard starts on the map: the Sun, Moon or a planet, else a satellite, else the brightest star. */
export function first_mark(marks) {
  for (const kind of ['body', 'satellite']) {
    const m = marks_of(marks, kind)[0];
    if (m) return { kind, key: m.key, x: m.x, y: m.y };
  }
  let best = null;
  for (const m of marks.stars) if (!best || m.r > best.r) best = m;
  return best ? { kind: 'star', key: best.key, x: best.x, y: best.y } : null;
}

/**
 * The order the keyboard walks the map in: the Sun, Moon and planets, the satellites, then
 * the stars brightest first (`star_order`: star keys in that order, such as the object
 * list's rows); stars without a mark are skipped.
 */
export function walk_order(marks, star_order = []) {
  const out = [];
  for (const kind of ['body', 'satellite']) for (const m of marks_of(marks, kind)) out.push({ kind, key: m.key, x: m.x, y: m.y });
  const stars = new Map(marks.stars.map((m) => [String(m.key), m]));
  for (const key of star_order) {
    const m = stars.get(String(key));
    if (m) out.push({ kind: 'star', key: m.key, x: m.x, y: m.y });
  }
  return out;
}

/** The mark `step` places from `from` in the walk (clamped at both ends), or the first. */
export function walk_step(order, from, step) {
  const at = from ? order.findIndex((m) => m.kind === from.kind && String(m.key) === String(from.key)) : -1;
  if (at < 0) return order[0] ?? null;
  return order[Math.min(order.length - 1, Math.max(0, at + step))] ?? null;
}

const SNAPSHOT_LISTS = {
  star: [(sky) => sky?.stars, (s) => s.hip],
  satellite: [(sky) => sky?.satellites, (s) => s.name],
  body: [(sky) => sky?.celestials, (b) => b.body],
};

/** The snapshot's entry behind a mark or a list row (same keys as sky_marks), or null. */
export function find_object(sky, kind, key) {
  const [list_of, key_of] = SNAPSHOT_LISTS[kind] ?? [];
  const list = list_of?.(sky) ?? [];
  const wanted = String(key);
  const keys = unique_keys(list, key_of);
  const i = keys.findIndex((k) => String(k) === wanted);
  return i < 0 ? null : list[i];
}

/**
 * Constellation figures on the chart, from GET /api/v1/sky/constellations: { lines:
 * [[alt1, az1, alt2, az2]], names: [{ name, altitude_deg, azimuth_deg }] }, every line
 * already cut at the horizon; anything below it is left out.
 */
export function constellation_marks(data) {
  const lines = [];
  for (const l of Array.isArray(data?.lines) ? data.lines : []) {
    if (!Array.isArray(l)) continue;
    const a = project_alt_az(l[0], l[1]);
    const b = project_alt_az(l[2], l[3]);
    if (a && b) lines.push({ x1: a.x, y1: a.y, x2: b.x, y2: b.y });
  }
  const names = [];
  for (const n of Array.isArray(data?.names) ? data.names : []) {
    const p = project_alt_az(n?.altitude_deg, n?.azimuth_deg);
    if (p) names.push({ name: n.name, x: p.x, y: p.y });
  }
  return { lines, names };
}
