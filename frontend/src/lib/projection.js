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

export const BODY_STYLES = {
  Sun: { color: '#ffd23f', radius: 8 },
  Moon: { color: '#e9e9e9', radius: 8 },
  Mercury: { color: '#b0b0b0', radius: 5 },
  Venus: { color: '#f4e4bc', radius: 5 },
  Mars: { color: '#e07d5a', radius: 5 },
  Jupiter: { color: '#d8a776', radius: 5 },
  Saturn: { color: '#e3c98f', radius: 5 },
};
const UNKNOWN_BODY = { color: '#ffffff', radius: 5 };

export function body_style(name) {
  return Object.hasOwn(BODY_STYLES, name) ? BODY_STYLES[name] : UNKNOWN_BODY;
}

export function ring_radius(altitude_deg) {
  return HORIZON_R * (1 - altitude_deg / 90);
}

/** The static grid: rings with their labels and the eight spokes. */
export function chart_grid() {
  const rings = RING_ALTITUDES_DEG.map((a) => {
    const r = ring_radius(a);
    return { altitude_deg: a, r, label: `${a}°`, label_x: CX + r + 4, label_y: CY + 4 };
  });
  const spokes = SPOKE_AZIMUTHS_DEG.map((az) => ({ azimuth_deg: az, ...project_alt_az(0, az) }));
  const letters = [
    { text: 'N', x: CX, y: CY - HORIZON_R - 10 },
    { text: 'E', x: CX + HORIZON_R + 16, y: CY + 5 },
    { text: 'S', x: CX, y: CY + HORIZON_R + 22 },
    { text: 'W', x: CX - HORIZON_R - 16, y: CY + 5 },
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
const snap_star = (v) => Math.round(v * STAR_GRID) / STAR_GRID;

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
    const { color, radius } = body_style(b.body);
    bodies.push({ key: b.body, name: b.body, x: p.x, y: p.y, r: radius, color, label_x: p.x + radius + 3, label_y: p.y + 3 });
  }
  return { stars, satellites, bodies: dedupe_body_keys(bodies) };
}

function dedupe_body_keys(bodies) {
  const keys = unique_keys(bodies, (b) => b.key);
  bodies.forEach((b, i) => (b.key = keys[i]));
  return bodies;
}
