// Which passes can be seen: the texts the planner shows from a sightings answer.
import { parse_instant } from './texts.js';
import { relative_text } from './time_mode.svelte.js';
import { clock_text } from './time_format.js';

export const OLD_ELEMENTS_DAYS = 7;
// Below this solar altitude the sky looks dark to the eye (the end of nautical twilight).
export const DARK_SUN_ALT_DEG = -12;

// Each answer searches from the instant it is asked, and a rise is found to within half a
// second, so one pass can come back from two answers with rise times a second apart. Rises
// of one satellite's passes lie far more than a minute apart.
const SAME_PASS_MS = 60_000;

/** Whether two rise instants (RFC 3339) are those of the same pass. */
export function same_pass(rise_a, rise_b) {
  if (rise_a === rise_b) return rise_a !== null && rise_a !== undefined;
  const gap = Math.abs(Date.parse(rise_a) - Date.parse(rise_b));
  return Number.isFinite(gap) && gap <= SAME_PASS_MS;
}

export function visible_sightings(result) {
  return result ? result.sightings.filter((s) => s.visible === true) : [];
}

/** "mag −3.1" (with a true minus sign), or null when the brightness is unknown. */
export function magnitude_text(mag) {
  if (typeof mag !== 'number' || !Number.isFinite(mag)) return null;
  return `mag ${mag.toFixed(1).replace('-', '−')}`;
}

export function sun_word(sun_alt_deg) {
  return sun_alt_deg <= DARK_SUN_ALT_DEG ? 'dark' : 'twilight';
}

/** @param {any} utc @param {import('./time_format.js').Where & { zone_name?: boolean }} how */
function time_of(utc, how) {
  const d = parse_instant(utc);
  return d ? clock_text(d.getTime(), how) : '?';
}

/** The visible window, the zone named once: "21:02 – 21:07 CET". */
export function window_text(sighting, where = {}) {
  return `${time_of(sighting.visible_start_utc, { ...where, zone_name: false })} – ${time_of(sighting.visible_end_utc, where)}`;
}

export function age_warning(age_days) {
  if (typeof age_days !== 'number' || !(age_days > OLD_ELEMENTS_DAYS)) return null;
  return `elements ${Math.floor(age_days)} days old — predictions may be off by minutes`;
}

export function age_text(age_days) {
  if (typeof age_days !== 'number' || !Number.isFinite(age_days)) return '';
  return age_days < 1 ? `${Math.round(age_days * 24)} h` : `${age_days.toFixed(age_days < 10 ? 1 : 0)} d`;
}

/**
 * "Next visible: ISS (ZARYA) in 2 h 14 min, 21:04, mag −3.1" for the first visible span
 * that has not ended yet; null when none is left in the window.
 */
export function next_visible_line(result, now_ms, where = {}) {
  if (!result) return null;
  for (const s of visible_sightings(result)) {
    const start = parse_instant(s.visible_start_utc);
    const end = parse_instant(s.visible_end_utc);
    if (!start || !end || end.getTime() <= now_ms) continue;
    const when = start.getTime() <= now_ms ? 'now' : relative_text(start.getTime() - now_ms);
    const mag = magnitude_text(s.brightest_magnitude);
    return `Next visible: ${result.name} ${when}, ${clock_text(start.getTime(), where)}${mag ? `, ${mag.replace('mag ', 'mag ')}` : ''}`;
  }
  return null;
}
