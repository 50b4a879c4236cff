// A pass's track on the polar chart: the sampled positions as path pieces (sunlit or in
// the Earth's shadow), marks at rise, peak and set, and an arrow for the direction of travel.
import { project_alt_az } from './projection.js';
import { parse_instant } from './texts.js';
import { clock_text } from './time_format.js';

const ARROW_LENGTH = 10;
const ARROW_HALF_WIDTH = 4.5;

function wrap180(deg) {
  return ((((deg + 180) % 360) + 360) % 360) - 180;
}

/** Where the straight run from a to b crosses altitude 0 (azimuth taken the short way round). */
function horizon_crossing(a, b) {
  const f = a.alt / (a.alt - b.alt);
  const az = (((a.az + f * wrap180(b.az - a.az)) % 360) + 360) % 360;
  const above = a.alt >= 0 ? a : b;
  return { t: a.t + f * (b.t - a.t), alt: 0, az, lit: above.lit };
}

/**
 * The track's points above the horizon, in time order, each run ending exactly on the
 * horizon where the samples cross it. Rise and set are refined to the second while the
 * samples are 10 s apart, so an end sample can sit a hair below the horizon.
 * Returns runs: a new run starts after any stretch below the horizon.
 */
export function track_runs(track) {
  const pts = (Array.isArray(track) ? track : [])
    .filter((p) => Array.isArray(p) && p.length >= 4 && Number.isFinite(p[0]) && Number.isFinite(p[1]) && Number.isFinite(p[2]))
    .map(([t, alt, az, lit]) => ({ t, alt, az, lit: lit === true }));
  const runs = [];
  let run = null;
  for (let i = 0; i < pts.length; i++) {
    const p = pts[i];
    const prev = i > 0 ? pts[i - 1] : null;
    if (p.alt >= 0) {
      if (!run) {
        run = [];
        runs.push(run);
        if (prev && prev.alt < 0) run.push(horizon_crossing(prev, p));
      }
      run.push(p);
    } else if (run) {
      run.push(horizon_crossing(prev, p));
      run = null;
    }
  }
  return runs;
}

function path_of(points) {
  return points.map((p, i) => `${i === 0 ? 'M' : 'L'}${p.x.toFixed(1)} ${p.y.toFixed(1)}`).join(' ');
}

/**
 * Path pieces of one run, split where the lit flag changes. A piece in shadow starts at
 * the last lit point (and the other way round), so the line has no gap.
 */
export function lit_pieces(points) {
  const pieces = [];
  let current = null;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    if (!current || current.lit !== p.lit) {
      current = { lit: p.lit, points: i > 0 ? [points[i - 1]] : [] };
      pieces.push(current);
    }
    current.points.push(p);
  }
  return pieces.filter((piece) => piece.points.length >= 2).map((piece) => ({ lit: piece.lit, d: path_of(piece.points) }));
}

function arrow_at(points, index) {
  const before = points[Math.max(0, index - 1)];
  const after = points[Math.min(points.length - 1, index + 1)];
  const dx = after.x - before.x;
  const dy = after.y - before.y;
  const len = Math.hypot(dx, dy);
  if (!(len > 0)) return null;
  const ux = dx / len;
  const uy = dy / len;
  const p = points[index];
  const tip = [p.x + ux * ARROW_LENGTH * 0.5, p.y + uy * ARROW_LENGTH * 0.5];
  const base = [p.x - ux * ARROW_LENGTH * 0.5, p.y - uy * ARROW_LENGTH * 0.5];
  const left = [base[0] - uy * ARROW_HALF_WIDTH, base[1] + ux * ARROW_HALF_WIDTH];
  const right = [base[0] + uy * ARROW_HALF_WIDTH, base[1] - ux * ARROW_HALF_WIDTH];
  return { x: p.x, y: p.y, points: [tip, left, right].map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ') };
}

// The map's labels leave the zone out: the list beside the map names it.
function time_label(utc, where) {
  const d = parse_instant(utc);
  return d ? clock_text(d.getTime(), { ...where, zone_name: false }) : '';
}

/**
 * Everything the track layer draws for one sighting (or null without a drawable track):
 * pieces { lit, d }, marks { kind, x, y, label } at rise, peak and set, and an arrow
 * half-way between the peak and the set, pointing the way the satellite moves.
 */
export function track_geometry(sighting, where = {}, project = project_alt_az) {
  const runs = track_runs(sighting?.track);
  const projected = runs.map((run) => run.map((p) => ({ ...p, ...project(p.alt, p.az) })));
  const all = projected.flat();
  if (all.length < 2) return null;
  const pieces = projected.flatMap(lit_pieces);

  let peak = 0;
  for (let i = 1; i < all.length; i++) if (all[i].alt > all[peak].alt) peak = i;
  const first = all[0];
  const last = all[all.length - 1];
  const marks = [
    { kind: 'rise', x: first.x, y: first.y, label: time_label(sighting.rise_utc, where) },
    { kind: 'peak', x: all[peak].x, y: all[peak].y, label: time_label(sighting.peak_utc, where) },
    { kind: 'set', x: last.x, y: last.y, label: time_label(sighting.set_utc, where) },
  ];

  const halfway = (all[peak].t + last.t) / 2;
  let at = peak;
  while (at < all.length - 1 && all[at].t < halfway) at++;
  const arrow = arrow_at(all, Math.min(Math.max(at, 1), all.length - 1)) ?? arrow_at(all, 1);
  return { pieces, marks, arrow };
}
