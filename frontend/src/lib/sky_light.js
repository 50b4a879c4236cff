// How light the sky is, for the map's drawing: the sky's colour and the faintest stars it
// still shows follow the Sun's altitude, band by band as the twilight line names them. Only
// the drawing changes; the snapshot's lists and counts stay what the backend said.
import { star_radius } from './projection.js';
import { NIGHT_TEXT, twilight_state } from './texts.js';

/**
 * Each band by the twilight line's words (texts.js draws the boundaries): the `data-sky`
 * value the map's colours hang on, and the faintest magnitude the eye finds in such a sky
 * (-Infinity: no star at all; null: every star of the catalogue).
 */
const BANDS = {
  Daylight: { band: 'day', faintest_mag: -Infinity, reason: 'daylight' },
  'Civil twilight': { band: 'civil', faintest_mag: 1, reason: 'civil twilight' },
  'Nautical twilight': { band: 'nautical', faintest_mag: 3.5, reason: 'nautical twilight' },
  'Astronomical twilight': { band: 'astronomical', faintest_mag: 5, reason: 'astronomical twilight' },
  [NIGHT_TEXT]: { band: 'night', faintest_mag: null, reason: null },
};

/** The dark sky, which is also what the map shows while the Sun's altitude is not known. */
export const NIGHT_LIGHT = BANDS[NIGHT_TEXT];

// Stars within this many magnitudes of the faintest shown are drawn at half their opacity.
export const DIM_SPAN_MAG = 1;
export const DIM_FACTOR = 0.5;

/** @param {number | null | undefined} sun_altitude_deg */
export function sky_light(sun_altitude_deg) {
  if (typeof sun_altitude_deg !== 'number' || !Number.isFinite(sun_altitude_deg)) return NIGHT_LIGHT;
  return BANDS[twilight_state(sun_altitude_deg)] ?? NIGHT_LIGHT;
}

/**
 * The Sun's altitude for the sky shown: the snapshot's own Sun when it lists it (down to
 * -2°), else the Sun endpoint's answer when it is for the same instant (within `slack_ms`),
 * else null.
 * @param {any} sky @param {any} sun an answer of GET /api/v1/sky/sun
 */
export function sun_altitude_of(sky, sun, slack_ms = 90_000) {
  const listed = Array.isArray(sky?.celestials) ? sky.celestials.find((c) => c?.body === 'Sun') : null;
  if (typeof listed?.altitude_deg === 'number') return listed.altitude_deg;
  if (typeof sun?.altitude_deg !== 'number') return null;
  const at = Date.parse(sky?.timestamp_utc ?? '');
  const sun_at = Date.parse(sun?.timestamp_utc ?? '');
  if (Number.isFinite(at) && Number.isFinite(sun_at) && Math.abs(at - sun_at) > slack_ms) return null;
  return sun.altitude_deg;
}

/** "stars hidden: daylight", "stars fainter than mag 3.5 hidden: nautical twilight", or null at night. */
export function hidden_stars_text(light) {
  if (light.faintest_mag === null || light.reason === null) return null;
  if (light.faintest_mag === -Infinity) return `stars hidden: ${light.reason}`;
  return `stars fainter than mag ${light.faintest_mag} hidden: ${light.reason}`;
}

/**
 * The opacity a star mark is drawn at under `light`: its own, half of it near the faintest
 * magnitude the sky shows, 0 beyond (the mark stays, so that it can still be pointed at and
 * found from the list). A mark carries its size, not its magnitude; the size falls with the
 * magnitude, so the limits are compared as sizes (a star exactly at the limit keeps its look).
 * @param {{ r: number, opacity: number }} mark
 */
export function star_opacity_in(mark, light) {
  const faintest = light.faintest_mag;
  if (faintest === null) return mark.opacity;
  if (faintest === -Infinity || mark.r < star_radius(faintest)) return 0;
  if (mark.r < star_radius(faintest - DIM_SPAN_MAG)) return mark.opacity * DIM_FACTOR;
  return mark.opacity;
}
