// Which passes can be seen: the texts the planner shows from a sightings answer.
import { compass_text, parse_instant, pass_time_text } from './texts.js';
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

/**
 * "mag −3.1" (with a true minus sign), "mag ≈2.4" for a magnitude estimated from the
 * satellite's size rather than known, or null when the brightness is unknown.
 */
export function magnitude_text(mag, kind = null) {
  if (typeof mag !== 'number' || !Number.isFinite(mag)) return null;
  return `mag ${kind === 'estimated' ? '≈' : ''}${mag.toFixed(1).replace('-', '−')}`;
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

/** Whether an instant lies between a pass's rise and set. */
export function during_pass(sighting, ms) {
  const rise = parse_instant(sighting?.rise_utc);
  const set = parse_instant(sighting?.set_utc);
  return rise !== null && set !== null && Number.isFinite(ms) && ms >= rise.getTime() && ms <= set.getTime();
}

// A visible span shorter than this is a glimpse: its start and end read the same.
export const BRIEF_S = 10;

/** Where the satellite stands `t_s` seconds after its rise, between the track's samples. */
export function place_at(track, t_s) {
  const pts = Array.isArray(track) ? track : [];
  if (pts.length === 0) return null;
  let i = pts.findIndex((p) => p[0] >= t_s);
  if (i < 0) i = pts.length - 1;
  if (i === 0 || pts[i][0] === t_s) return { alt: pts[i][1], az: pts[i][2] };
  const [t0, alt0, az0] = pts[i - 1];
  const [t1, alt1, az1] = pts[i];
  const f = (t_s - t0) / (t1 - t0);
  // Azimuth goes the short way round (350° to 10° passes north).
  const turn = ((((az1 - az0) % 360) + 540) % 360) - 180;
  return { alt: alt0 + f * (alt1 - alt0), az: (az0 + f * turn + 360) % 360 };
}

/**
 * A visible pass as a sky-watcher's table reads it: "06:26:10 EST W 12° → 06:29:02 NW 57° →
 * 06:32:15 NE 15° (enters shadow)"; a glimpse shorter than BRIEF_S is "06:26:10 EST W 12°,
 * brief". Null when the sighting lacks its visible span or its track.
 */
export function visible_row_text(sighting, where = {}) {
  const rise = parse_instant(sighting?.rise_utc);
  const start = parse_instant(sighting?.visible_start_utc);
  const end = parse_instant(sighting?.visible_end_utc);
  const track = Array.isArray(sighting?.track) ? sighting.track : [];
  if (!rise || !start || !end || track.length === 0) return null;
  const t0 = (start.getTime() - rise.getTime()) / 1000;
  const t1 = (end.getTime() - rise.getTime()) / 1000;
  const point = (t, zone_name) => {
    const place = place_at(track, t);
    return `${clock_text(rise.getTime() + t * 1000, { ...where, seconds: true, zone_name })} ${compass_text(place.az)} ${Math.round(place.alt)}°`;
  };
  if (t1 - t0 < BRIEF_S) return `${point(t0, true)}, brief`;
  let peak_t = t0;
  let peak_alt = place_at(track, t0).alt;
  for (const [t, alt] of track) {
    if (t > t0 && t < t1 && alt > peak_alt) [peak_t, peak_alt] = [t, alt];
  }
  if (place_at(track, t1).alt > peak_alt) peak_t = t1;
  // The answer says so where it knows; else the track's next point tells.
  const next = track.find((p) => p[0] > t1);
  const shadow = typeof sighting.ends_in_shadow === 'boolean' ? sighting.ends_in_shadow : next !== undefined && next[3] === false && next[1] > 0;
  const middle = peak_t > t0 && peak_t < t1 ? ` → ${point(peak_t, false)}` : '';
  return `${point(t0, true)}${middle} → ${point(t1, false)}${shadow ? ' (enters shadow)' : ''}`;
}

/** What "dark" and "twilight" mean beside a visible pass. */
export const SKY_WORDS_TEXT = 'dark: the Sun 12° or more below the horizon · twilight: the sky still bright, only bright passes stand out';

/** What a pass row's "Add to calendar" says it adds: "Add to calendar: ISS (ZARYA), <its rise>". */
export function calendar_label(name, rise_utc) {
  return `Add to calendar: ${name}, ${pass_time_text(rise_utc)}`;
}
