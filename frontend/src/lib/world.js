// The world map's geometry, apart from the drawing: the projection with its zoom and pan, the
// day and night bands around the Sun's sub-point, the chosen satellite's ground track cut
// into its drawn pieces, the footprint, and the texts of a satellite's card. d3-geo does the
// spherical work (circles on the sphere, cutting at the antimeridian and the poles).
import { geoCircle, geoEquirectangular, geoGraticule10 } from 'd3-geo';

export const WORLD_WIDTH = 720;
// Each sub-point table the world map takes is marked on arrival and measured when the DOM
// shows it ("world-render") and at the end of its frame ("world-frame"): bench/world_render.mjs.
export const WORLD_UPDATE_MARK = 'world-update';
export const WORLD_RENDER_MEASURE = 'world-render';
export const WORLD_FRAME_MEASURE = 'world-frame';
export const WORLD_HEIGHT = 360;
export const MAX_ZOOM = 256;
// The satellite the world map follows until the pass panel has shown one.
export const ISS_NUMBER = '25544';
// The footprint's sphere, as the backend works it out.
const EARTH_RADIUS_KM = 6371;
const RAD = Math.PI / 180;

/** @typedef {{ lon: number, lat: number, zoom: number }} WorldView the map's centre and zoom */

/** The whole world, centred on the prime meridian. @type {Readonly<WorldView>} */
export const WHOLE_WORLD = Object.freeze({ lon: 0, lat: 0, zoom: 1 });

/** Latitudes the centre may take at `zoom`, so the map never shows beyond a pole. @param {WorldView} view @returns {WorldView} */
function clamp_view(view) {
  const zoom = Math.min(MAX_ZOOM, Math.max(1, Number.isFinite(view.zoom) ? view.zoom : 1));
  const half_lat = 90 / zoom;
  const lat = Math.min(90 - half_lat, Math.max(-(90 - half_lat), Number.isFinite(view.lat) ? view.lat : 0));
  let lon = Number.isFinite(view.lon) ? view.lon : 0;
  lon = ((((lon + 180) % 360) + 360) % 360) - 180;
  return { lon, lat, zoom };
}

/** The equirectangular projection of `view` ({ lon, lat, zoom }) on the map's box. */
export function world_projection(view = WHOLE_WORLD) {
  const v = clamp_view(view);
  return /** @type {any} */ (geoEquirectangular())
    .rotate([-v.lon, 0])
    .center([0, v.lat])
    .scale((WORLD_WIDTH / (2 * Math.PI)) * v.zoom)
    .translate([WORLD_WIDTH / 2, WORLD_HEIGHT / 2]);
}

/** Degrees of longitude (and latitude) per map unit at `zoom`. */
function degrees_per_unit(zoom) {
  return 360 / (WORLD_WIDTH * zoom);
}

/** The view zoomed by `factor` about the map point (x, y), which stays where it is. */
export function zoom_about(view, factor, x = WORLD_WIDTH / 2, y = WORLD_HEIGHT / 2) {
  const v = clamp_view(view);
  const zoom = Math.min(MAX_ZOOM, Math.max(1, v.zoom * factor));
  const dx = x - WORLD_WIDTH / 2;
  const dy = y - WORLD_HEIGHT / 2;
  // The point under (x, y) before and after must be the same place.
  const before = degrees_per_unit(v.zoom);
  const after = degrees_per_unit(zoom);
  return clamp_view({ lon: v.lon + dx * (before - after), lat: v.lat - dy * (before - after), zoom });
}

/** The view moved by (dx, dy) map units, as a drag moves it: the map follows the pointer. */
export function pan_by(view, dx, dy) {
  const v = clamp_view(view);
  const d = degrees_per_unit(v.zoom);
  return clamp_view({ lon: v.lon - dx * d, lat: v.lat + dy * d, zoom: v.zoom });
}

/** A view centred on a place, at `zoom`. */
export function view_of(lat, lon, zoom) {
  return clamp_view({ lon, lat, zoom });
}

export const GRATICULE = geoGraticule10();

/** The Sun's altitudes that bound the bands, and how dark each is drawn. */
export const SHADE_BANDS = [
  { name: 'civil twilight', sun_alt_deg: -0.833, opacity: 0.22 },
  { name: 'nautical twilight', sun_alt_deg: -6, opacity: 0.2 },
  { name: 'astronomical twilight', sun_alt_deg: -12, opacity: 0.18 },
  { name: 'night', sun_alt_deg: -18, opacity: 0.18 },
];

/**
 * The shaded areas: for each band, the region where the Sun stands lower than its altitude,
 * a circle about the point opposite the Sun. Drawn on top of each other, so the night gets
 * all four shades and the day none. Empty without a Sun.
 * @param {{ latitude_deg: number, longitude_deg: number } | null | undefined} sun
 */
export function shade_bands(sun) {
  if (!sun || !Number.isFinite(sun.latitude_deg) || !Number.isFinite(sun.longitude_deg)) return [];
  const anti = [sun.longitude_deg > 0 ? sun.longitude_deg - 180 : sun.longitude_deg + 180, -sun.latitude_deg];
  return SHADE_BANDS.map((b) => ({
    name: b.name,
    opacity: b.opacity,
    area: /** @type {any} */ (geoCircle())
      .center(anti)
      .radius(90 + b.sun_alt_deg)
      .precision(2)(),
  }));
}

/** The ground circle from which the satellite is above the horizon, as GeoJSON. */
export function footprint_area(lat, lon, radius_km) {
  if (![lat, lon, radius_km].every(Number.isFinite) || radius_km <= 0) return null;
  return /** @type {any} */ (geoCircle())
    .center([lon, lat])
    .radius(radius_km / EARTH_RADIUS_KM / RAD)
    .precision(1)();
}

/** The sub-point table as rows of { norad_id, lat, lon, alt_km, sunlit }; bad rows left out. */
export function subpoint_rows(answer) {
  const columns = answer?.columns;
  const rows = answer?.rows;
  if (!Array.isArray(columns) || !Array.isArray(rows)) return [];
  const at = (name) => columns.indexOf(name);
  const [id, lat, lon, alt, lit] = ['norad_id', 'latitude_deg', 'longitude_deg', 'altitude_km', 'sunlit'].map(at);
  if ([id, lat, lon, alt, lit].some((i) => i < 0)) return [];
  const out = [];
  for (const r of rows) {
    if (!Array.isArray(r) || ![r[id], r[lat], r[lon]].every(Number.isFinite)) continue;
    out.push({ norad_id: r[id], lat: r[lat], lon: r[lon], alt_km: r[alt], sunlit: r[lit] === 1 });
  }
  return out;
}

/**
 * The ground track cut where its look changes: before or after `now_ms` (dimmed, bright), in
 * sunlight or in the Earth's shadow (solid, dashed), and within the pass over the observer
 * (`pass`: { rise_ms, set_ms }, emphasised). Each piece is a GeoJSON LineString; neighbouring
 * pieces share their end point so the line has no gap.
 * @param {any[]} points each { utc, latitude_deg, longitude_deg, sunlit }
 * @param {number} now_ms
 * @param {{ rise_ms: number, set_ms: number } | null} pass
 */
export function track_pieces(points, now_ms, pass = null) {
  const pieces = [];
  let current = null;
  for (const p of Array.isArray(points) ? points : []) {
    const ms = Date.parse(p.utc);
    if (!Number.isFinite(ms) || !Number.isFinite(p.latitude_deg) || !Number.isFinite(p.longitude_deg)) continue;
    const coord = [p.longitude_deg, p.latitude_deg];
    const look = {
      future: ms >= now_ms,
      sunlit: p.sunlit === true,
      pass: pass !== null && ms >= pass.rise_ms && ms <= pass.set_ms,
    };
    const same = current && current.future === look.future && current.sunlit === look.sunlit && current.pass === look.pass;
    if (same) {
      current.line.coordinates.push(coord);
      continue;
    }
    const start = current ? [current.line.coordinates.at(-1), coord] : [coord];
    current = { ...look, line: { type: 'LineString', coordinates: start } };
    pieces.push(current);
  }
  return pieces.filter((p) => p.line.coordinates.length > 1);
}

/**
 * Arrows along the future track: every `every`-th point, pointing to the next one, where
 * both are on the map and the step does not jump across its edge.
 * @param {(coord: [number, number]) => [number, number] | null} project
 */
export function track_arrows(points, now_ms, project, every = 10) {
  const out = [];
  const list = Array.isArray(points) ? points : [];
  for (let i = 0; i + 1 < list.length; i++) {
    const ms = Date.parse(list[i].utc);
    if (!(ms >= now_ms)) continue;
    if (i % every !== 0) continue;
    const a = project([list[i].longitude_deg, list[i].latitude_deg]);
    const b = project([list[i + 1].longitude_deg, list[i + 1].latitude_deg]);
    if (!a || !b) continue;
    const dx = b[0] - a[0];
    const dy = b[1] - a[1];
    if (Math.hypot(dx, dy) > WORLD_WIDTH / 4 || (dx === 0 && dy === 0)) continue;
    out.push({ x: a[0], y: a[1], angle_deg: (Math.atan2(dy, dx) * 180) / Math.PI });
  }
  return out;
}

/** "51.20° N, 0.30° W". */
export function place_text(lat, lon) {
  const ns = lat >= 0 ? 'N' : 'S';
  const ew = lon >= 0 ? 'E' : 'W';
  return `${Math.abs(lat).toFixed(2)}° ${ns}, ${Math.abs(lon).toFixed(2)}° ${ew}`;
}

/**
 * The card of a satellite's dot: its name, where it is over the Earth, and, when it is up,
 * where it stands in the observer's sky; `passes` names it for the card's link, as on the sky map.
 * @param {{ norad_id: number, lat: number, lon: number, alt_km: number, sunlit: boolean }} row
 * @param {string | null} name
 * @param {any} sky the live snapshot, whose satellites above the horizon give altitude and azimuth
 */
export function world_card_texts(row, name, sky) {
  const title = name ?? `Catalogue number ${row.norad_id}`;
  const lines = [place_text(row.lat, row.lon), `Height ${Math.round(row.alt_km).toLocaleString('en-US')} km`, row.sunlit ? 'In sunlight' : "In Earth's shadow"];
  const up = name === null ? null : (sky?.satellites ?? []).find((s) => s?.name === name);
  if (up && Number.isFinite(up.altitude_deg)) lines.push(`Up here: altitude ${up.altitude_deg.toFixed(1)}°, azimuth ${up.azimuth_deg.toFixed(1)}°`);
  return { title, kind: 'Satellite', lines, passes: name };
}

/** The row nearest (x, y) within `reach` map units, given each row's projected place. */
export function nearest_dot(dots, x, y, reach) {
  let best = null;
  let best_d = reach * reach;
  for (const d of dots) {
    const dd = (d.x - x) ** 2 + (d.y - y) ** 2;
    if (dd <= best_d) {
      best_d = dd;
      best = d;
    }
  }
  return best;
}

/** The first pass of a sightings answer not yet over at `now_ms`, or null. */
export function next_pass_of(result, now_ms) {
  for (const s of Array.isArray(result?.sightings) ? result.sightings : []) {
    const set = Date.parse(s?.set_utc);
    if (Number.isFinite(set) && set > now_ms && Number.isFinite(Date.parse(s?.rise_utc))) return s;
  }
  return null;
}

const KM_PER_DEGREE = (EARTH_RADIUS_KM * Math.PI) / 180;

/** The centre line of a transit event as [lon, lat] pairs; bad points left out. */
export function centre_line_coords(event) {
  const line = Array.isArray(event?.centre_line) ? event.centre_line : [];
  return line.filter((p) => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1])).map((p) => [p[1], p[0]]);
}

/**
 * The strip either side of the centre line from which the disc is still crossed: the line's
 * points moved `half_width_km` to each side, across the line on the local ground, as one
 * closed ring of [lon, lat] (left side forward, right side back). Null for a line of fewer
 * than two points or no width.
 */
export function strip_outline(coords, half_width_km) {
  if (!Array.isArray(coords) || coords.length < 2 || !(half_width_km > 0)) return null;
  const left = [];
  const right = [];
  for (let i = 0; i < coords.length; i++) {
    const a = coords[Math.max(0, i - 1)];
    const b = coords[Math.min(coords.length - 1, i + 1)];
    const [lon, lat] = coords[i];
    const cos_lat = Math.cos(lat * RAD);
    const east = (b[0] - a[0]) * KM_PER_DEGREE * cos_lat;
    const north = (b[1] - a[1]) * KM_PER_DEGREE;
    const length = Math.hypot(east, north);
    if (!(length > 0)) return null;
    // The left normal, (-north, east), in degrees of each axis.
    const d_lon = ((-north / length) * half_width_km) / (KM_PER_DEGREE * cos_lat);
    const d_lat = ((east / length) * half_width_km) / KM_PER_DEGREE;
    left.push([lon + d_lon, lat + d_lat]);
    right.push([lon - d_lon, lat - d_lat]);
  }
  return [...left, ...right.reverse()];
}

/** The centre-line point nearest the observer, as [lon, lat], or null. */
export function nearest_line_point(coords, observer) {
  if (!observer || !Array.isArray(coords) || coords.length === 0) return null;
  const cos_lat = Math.cos(observer.latitude_deg * RAD);
  let best = null;
  let best_d = Infinity;
  for (const c of coords) {
    const d = Math.hypot((c[0] - observer.longitude_deg) * cos_lat, c[1] - observer.latitude_deg);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  return best;
}

/** The view that shows the observer with the centre line around: some three times its reach. */
export function transit_view(event, observer) {
  const reach_km = Math.max(60, (Number.isFinite(event?.centre_line_km) ? event.centre_line_km : 0) + 55);
  const degrees = (3 * reach_km) / KM_PER_DEGREE;
  return view_of(observer.latitude_deg, observer.longitude_deg, 360 / degrees);
}

/** OpenStreetMap's page of a place, at the zoom of streets. */
export function osm_url(lat, lon) {
  const la = lat.toFixed(5);
  const lo = lon.toFixed(5);
  return `https://www.openstreetmap.org/?mlat=${la}&mlon=${lo}#map=14/${la}/${lo}`;
}

/** "The centre line passes 14.7 km from you (SE); the disc is crossed within 2.9 km of it." */
export function centre_line_text(event, compass) {
  if (!Number.isFinite(event?.centre_line_km)) return 'No centre line on the ground near you.';
  const dir = Number.isFinite(event.centre_line_azimuth_deg) ? ` (${compass(event.centre_line_azimuth_deg)})` : '';
  const strip = Number.isFinite(event.strip_half_width_km) ? `; the disc is crossed within ${event.strip_half_width_km.toFixed(1)} km of it` : '';
  return `The centre line passes ${event.centre_line_km.toFixed(1)} km from you${dir}${strip}.`;
}

/**
 * The dots of `dots` ({ x, y, sunlit }) whose sunlit is `lit`, as one SVG path of zero-length
 * strokes ("M x y h0"): drawn with round caps, a thousand dots are one element to update.
 */
export function dots_path(dots, lit) {
  let d = '';
  for (const p of dots) if (p.sunlit === lit) d += `M${p.x.toFixed(1)} ${p.y.toFixed(1)}h0`;
  return d;
}

/**
 * The satellite whose track the world map draws: the one of the pass panel's answer, by its
 * catalogue number (a name could be part of another's), else the ISS.
 */
export function world_choice(sightings) {
  if (Number.isInteger(sightings?.norad_id)) return String(sightings.norad_id);
  if (typeof sightings?.name === 'string' && sightings.name !== '') return sightings.name;
  return ISS_NUMBER;
}

/**
 * The dot `step` places on from the one numbered `current_id` in the keyboard's order, west to
 * east then north to south, wrapping round; the first for a number not among them; null
 * without dots.
 */
export function step_dot(dots, current_id, step) {
  if (!Array.isArray(dots) || dots.length === 0) return null;
  const order = [...dots].sort((a, b) => a.x - b.x || a.y - b.y || a.norad_id - b.norad_id);
  const i = order.findIndex((d) => d.norad_id === current_id);
  if (i < 0) return order[0];
  const n = order.length;
  return order[(((i + step) % n) + n) % n];
}
