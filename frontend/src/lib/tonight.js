// Tonight: every visible pass of every satellite for the coming night, and the night itself,
// from GET /api/v1/sightings (no name) and GET /api/v1/night.
import { parse_instant } from './texts.js';
import { same_pass } from './sightings.js';
import { clock_text, day_word } from './time_format.js';

// The sky counts as dark for a sighting with the Sun at or below this, unless the answer says.
export const SIGHTINGS_SUN_ALT_DEG = -6;

/**
 * The brightness filter: null lists every pass, a number only those at least that bright.
 * The default is what the naked eye sees from a suburb; "all" stays one click away.
 */
export const BRIGHTNESS_CHOICES = [null, 4.5, 3, 2];
export const DEFAULT_MAX_MAG = 4.5;
// The most passes the list asks for: the server counts them after the brightness filter.
export const TONIGHT_LIMIT = 200;

export function brightness_label(max_mag) {
  return max_mag === null ? 'all' : `brighter than ${max_mag}`;
}

function finite(v) {
  return typeof v === 'number' && Number.isFinite(v);
}

/** The magnitude as the list writes it, to a tenth: the server compares this one too. */
function written_magnitude(m) {
  return Math.round(m * 10) / 10;
}

function visible_start_ms(s) {
  return parse_instant(s?.visible_start_utc)?.getTime() ?? parse_instant(s?.rise_utc)?.getTime() ?? Infinity;
}

/**
 * The passes the filter lets through, in the order they can be seen; with a limit, a pass of
 * unknown brightness is left out.
 */
export function filter_by_brightness(sightings, max_mag) {
  const all = Array.isArray(sightings) ? sightings : [];
  const kept = max_mag === null ? [...all] : all.filter((s) => finite(s.brightest_magnitude) && written_magnitude(s.brightest_magnitude) <= max_mag);
  return kept.sort((a, b) => visible_start_ms(a) - visible_start_ms(b));
}

/**
 * When the answer stopped at the limit, how to say so: "first 200 of 1,870 — narrow the
 * filter" when the answer counts every pass it found, "first 200 — narrow the filter" when it
 * does not; null for a whole list. An answer that says it is whole is believed.
 * @param {any} answer @param {number} limit @param {string} [locale]
 */
export function cut_text(answer, limit = TONIGHT_LIMIT, locale = undefined) {
  const rows = Array.isArray(answer?.sightings) ? answer.sightings.length : 0;
  const total = [answer?.total, answer?.count].find(finite);
  if (answer?.truncated === false || (total !== undefined && total <= rows)) return null;
  if (answer?.truncated !== true && rows < limit) return null;
  const first = `first ${rows.toLocaleString(locale)}`;
  return `${total === undefined ? first : `${first} of ${total.toLocaleString(locale)}`} — narrow the filter`;
}

/** Whether the pass can be seen at this moment. */
export function under_way(sighting, now_ms) {
  const start = parse_instant(sighting?.visible_start_utc);
  const end = parse_instant(sighting?.visible_end_utc);
  return start !== null && end !== null && start.getTime() <= now_ms && now_ms < end.getTime();
}

/** Whether the answer's night is over, so that the coming one should be asked for. */
export function night_over(answer, now_ms) {
  const end = parse_instant(answer?.to_utc);
  return end !== null && end.getTime() <= now_ms;
}

/** The row a choice marks: same satellite, same pass. */
export function is_chosen(sighting, chosen) {
  if (!chosen || chosen.satellite !== sighting?.name) return false;
  return same_pass(chosen.key, sighting.rise_utc);
}

/** "69.6° N" */
export function latitude_text(latitude_deg) {
  if (!finite(latitude_deg)) return '';
  return `${Math.abs(latitude_deg).toFixed(1)}° ${latitude_deg < 0 ? 'S' : 'N'}`;
}

/**
 * Whether the Sun stays above the altitude where passes can be seen all night, from the
 * night's answer; false when it cannot tell.
 */
export function never_dark(night, sun_alt_deg = SIGHTINGS_SUN_ALT_DEG) {
  if (!night || typeof night !== 'object') return false;
  if (night.kind === 'midnight_sun') return true;
  return finite(night.sun_lowest_altitude_deg) && night.sun_lowest_altitude_deg > sun_alt_deg;
}

export function not_dark_text(night) {
  const where = latitude_text(night?.latitude_deg);
  return `The sky does not get dark enough tonight${where ? ` at ${where}` : ''}.`;
}

/** Why the list is empty, in plain words; null when it is not. */
export function empty_tonight_text(answer, night, max_mag, shown_count) {
  if (shown_count > 0 || !answer) return null;
  if (never_dark(night, finite(answer.sun_alt_deg) ? answer.sun_alt_deg : SIGHTINGS_SUN_ALT_DEG)) return not_dark_text(night);
  if (max_mag !== null) return `No visible passes brighter than ${max_mag} tonight.`;
  return 'No visible passes tonight.';
}

const PHASE_WORDS = new Set(['new', 'waxing crescent', 'first quarter', 'waxing gibbous', 'full', 'waning gibbous', 'last quarter', 'waning crescent']);

/**
 * "17:16", or with the day when it is not today: "yesterday 17:16", "tomorrow 14:46",
 * "Saturday 09:10". @param {any} utc @param {import('./time_format.js').Where & { zone_name?: boolean }} how @param {number | null} now_ms
 */
function time_of(utc, how, now_ms) {
  const d = parse_instant(utc);
  if (!d) return null;
  const clock = clock_text(d.getTime(), how);
  const day = now_ms === null ? '' : day_word(d.getTime(), now_ms, how);
  return day ? `${day} ${clock}` : clock;
}

function capitalised(text) {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function instant_ms(utc) {
  return parse_instant(utc)?.getTime() ?? null;
}

/**
 * The planets worth a look tonight: those up at dusk (with the time they set), then those that
 * rise between sunset and sunrise (with the time they rise), earliest first.
 */
export function night_planets(night) {
  const planets = (Array.isArray(night?.planets) ? night.planets : []).filter((p) => typeof p?.body === 'string');
  const up = planets.filter((p) => p.up_at_dusk === true);
  const from = instant_ms(night?.sunset_utc);
  const to = instant_ms(night?.sunrise_utc);
  const rising =
    from === null || to === null
      ? []
      : planets
          .filter((p) => p.up_at_dusk !== true)
          .map((p) => ({ p, at: instant_ms(p.rise_utc) }))
          .filter(({ at }) => at !== null && from <= at && at < to)
          .sort((a, b) => a.at - b.at)
          .map(({ p }) => p);
  return { up, rising };
}

/**
 * The night in three short lines: the Sun, the Moon, the planets (each left out when there
 * is nothing to say). With `now_ms`, a time that is not today says which day it is.
 * @param {any} night @param {import('./time_format.js').Where} [where] @param {number | null} [now_ms]
 */
export function night_lines(night, where = {}, now_ms = null) {
  if (!night || typeof night !== 'object') return [];
  const at = (utc, zone_name = false) => time_of(utc, { ...where, zone_name }, now_ms);
  const lines = [];
  const lowest = finite(night.sun_lowest_altitude_deg) ? `${night.sun_lowest_altitude_deg.toFixed(1).replace('-', '−')}°` : null;
  if (night.kind === 'midnight_sun') {
    lines.push(`Midnight sun: the Sun stays up all night${lowest ? ` (lowest ${lowest})` : ''}.`);
  } else if (night.kind === 'polar_night') {
    lines.push('Polar night: the Sun does not rise.');
  } else {
    const parts = [];
    const sunset = at(night.sunset_utc, true);
    if (sunset) parts.push(`Sunset ${sunset}`);
    const dark_from = at(night.astronomical_dusk_utc);
    const dark_to = at(night.astronomical_dawn_utc);
    if (dark_from && dark_to) parts.push(`dark ${dark_from} – ${dark_to}`);
    else if (lowest) parts.push(`never fully dark (Sun at ${lowest} at its lowest)`);
    const sunrise = at(night.sunrise_utc);
    if (sunrise) parts.push(`sunrise ${sunrise}`);
    if (parts.length) lines.push(parts.join(' · '));
  }
  const moon = [];
  if (PHASE_WORDS.has(night.moon_phase)) moon.push(`Moon: ${night.moon_phase}`);
  if (finite(night.moon_illuminated_fraction)) moon.push(`${Math.round(night.moon_illuminated_fraction * 100)}% lit`);
  const rise = at(night.moonrise_utc);
  const set = at(night.moonset_utc);
  const moon_times = [rise ? `rises ${rise}` : null, set ? `sets ${set}` : null].filter(Boolean);
  // Which comes first tells whether the Moon is up now.
  const rise_ms = parse_instant(night.moonrise_utc)?.getTime() ?? Infinity;
  const set_ms = parse_instant(night.moonset_utc)?.getTime() ?? Infinity;
  if (set_ms < rise_ms) moon_times.reverse();
  if (moon.length) lines.push(capitalised([moon.join(', '), ...moon_times].join(' · ')));
  const { up, rising } = night_planets(night);
  const planets = [
    ...up.map((p) => {
      const sets = at(p.set_utc);
      return `${capitalised(p.body)}${sets ? ` (sets ${sets})` : ''}`;
    }),
    ...rising.map((p) => `${capitalised(p.body)} (rises ${at(p.rise_utc)})`),
  ];
  if (planets.length) lines.push(`Planets tonight: ${planets.join(', ')}`);
  return lines;
}
