// Every text the page builds from data, kept here so the components only render.
import { clock_text, day_text } from './time_format.js';

const COMPASS = ['N', 'NE', 'E', 'SE', 'S', 'SW', 'W', 'NW'];

/** Nearest of eight points; halves go upwards, so 22.5° already reads NE. */
export function compass_text(azimuth_deg) {
  const i = Math.floor(azimuth_deg / 45 + 0.5);
  return COMPASS[((i % 8) + 8) % 8] ?? 'N';
}

export function position_text(altitude_deg, azimuth_deg) {
  return `${Number(altitude_deg).toFixed(1)}° ${compass_text(azimuth_deg)}`;
}

export function star_name(star) {
  return star.name ?? `HIP ${star.hip}`;
}

export const LOADING_TEXT = 'loading…';
export const STREAM_ERROR_TEXT = 'stream disconnected — reconnecting…';

export function observer_line(observer) {
  if (!observer) return LOADING_TEXT;
  return `${observer.name} · ${Number(observer.latitude_deg).toFixed(4)}°, ${Number(observer.longitude_deg).toFixed(4)}°`;
}

/** Second part of the header, or null before the first snapshot (or its summary). */
export function counts_line(sky) {
  const stars = Array.isArray(sky?.stars) ? sky.stars.length : sky?.star_count;
  if (typeof stars !== 'number') return null;
  const tles = sky.tle_count ?? 0;
  // The snapshot lists only the highest when many are up; it says how many there are.
  const listed = sky.satellites?.length ?? 0;
  const sats = Number.isFinite(sky.satellites_above_horizon) && sky.satellites_above_horizon > listed ? sky.satellites_above_horizon : listed;
  return `· ${tles} TLEs · ${sats} sats up · ${stars} stars up`;
}

/**
 * RFC 3339 text as a Date. The backend may send nanoseconds; Date parsing is only
 * guaranteed for milliseconds, so the fraction is cut to three digits first.
 */
export function parse_instant(text) {
  if (typeof text !== 'string') return null;
  const d = new Date(text.replace(/(\.\d{3})\d+/, '$1'));
  return Number.isNaN(d.getTime()) ? null : d;
}

/** @param {any} sky @param {import('./time_format.js').Where} [where] */
export function update_line(sky, where = {}) {
  const d = parse_instant(sky?.timestamp_utc);
  if (!d) return null;
  return `updated ${clock_text(d.getTime(), { ...where, seconds: true })}`;
}

export function summary_coordinates(latitude, longitude) {
  const fmt = (v) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(3) : '—');
  return `${fmt(latitude)}°, ${fmt(longitude)}°`;
}

/** Numbers as the page prints them: 10.0 → "10", 45.3 → "45.3". */
export function number_text(value) {
  return String(value);
}

export function duration_text(duration_s) {
  const minutes = Math.trunc(duration_s / 60);
  const seconds = Math.round(duration_s % 60);
  return `${minutes}m${String(seconds).padStart(2, '0')}s`;
}

export function peak_class(peak_alt_deg) {
  if (peak_alt_deg >= 60) return 'bright';
  if (peak_alt_deg >= 30) return 'good';
  return '';
}

/** @param {any} rise_utc @param {import('./time_format.js').Where} [where] */
export function pass_time_text(rise_utc, where = {}) {
  const d = parse_instant(rise_utc);
  if (!d) return String(rise_utc ?? '');
  return `${day_text(d.getTime(), where)} ${clock_text(d.getTime(), where)}`;
}

/** The count line of a sightings answer: every pass, visible or not; none says so plainly. */
export function pass_count_text(result) {
  const count = result.sightings?.length ?? 0;
  const above = `above ${number_text(result.min_alt_deg)}°`;
  if (count === 0 && Number.isFinite(result.days)) return `No pass rises ${above} in the next ${number_text(result.days)} days`;
  return `${count} passes ${above}`;
}

// The sky's state by the Sun's altitude. Each boundary belongs to the brighter
// state: civil twilight lasts until the Sun's centre reaches -6°, and so on; a Sun
// exactly on the horizon is still daylight.
const TWILIGHT_BANDS = [
  [0, 'Daylight'],
  [-6, 'Civil twilight'],
  [-12, 'Nautical twilight'],
  [-18, 'Astronomical twilight'],
];
export const NIGHT_TEXT = 'Night';
// The snapshot lists the Sun only down to -2°; below that it cannot tell twilight from night
// until the Sun's own endpoint has answered.
export const SUN_UNLISTED_TEXT = 'Twilight or night';

export function twilight_state(sun_altitude_deg) {
  for (const [lowest_deg, text] of TWILIGHT_BANDS) if (sun_altitude_deg >= lowest_deg) return text;
  return NIGHT_TEXT;
}

/**
 * The twilight line for a snapshot, or null before the first one. The snapshot's Sun is
 * the freshest; when it is not listed, `sun` (GET /api/v1/sky/sun, asked once a minute)
 * tells twilight from night.
 */
export function twilight_line(sky, sun = null) {
  if (!Array.isArray(sky?.celestials)) return null;
  const listed = sky.celestials.find((c) => c.body === 'Sun');
  if (typeof listed?.altitude_deg === 'number') return twilight_state(listed.altitude_deg);
  return typeof sun?.altitude_deg === 'number' ? twilight_state(sun.altitude_deg) : SUN_UNLISTED_TEXT;
}

const BODY_KINDS = { Sun: 'Star', Moon: 'Moon', Mercury: 'Planet', Venus: 'Planet', Mars: 'Planet', Jupiter: 'Planet', Saturn: 'Planet' };

/**
 * What the identify card says about one object of the snapshot. kind is 'star',
 * 'satellite' or 'body'; passes is the name to look up in the pass panel.
 */
export function card_texts(kind, object) {
  const lines = [
    `Altitude ${Number(object.altitude_deg).toFixed(1)}°`,
    `Azimuth ${Number(object.azimuth_deg).toFixed(1)}° ${compass_text(object.azimuth_deg)}`,
  ];
  if (kind === 'star') {
    if (typeof object.mag === 'number') lines.push(`Magnitude ${object.mag.toFixed(2)}`);
    return { title: star_name(object), kind: 'Star', lines, passes: null };
  }
  if (kind === 'satellite') return { title: object.name, kind: 'Satellite', lines, passes: object.name };
  return { title: object.body, kind: Object.hasOwn(BODY_KINDS, object.body) ? BODY_KINDS[object.body] : 'Solar-system body', lines, passes: null };
}

/** The map's note when it draws only the highest of more satellites above the horizon. */
export function satellite_cap_text(sky) {
  const shown = Array.isArray(sky?.satellites) ? sky.satellites.length : 0;
  const above = sky?.satellites_above_horizon;
  if (!Number.isFinite(above) || above <= shown) return null;
  return `showing ${shown.toLocaleString('en-US')} of ${above.toLocaleString('en-US')} satellites above the horizon`;
}
