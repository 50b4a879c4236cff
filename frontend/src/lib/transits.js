// Transits of the Sun and the Moon: the texts of one event and the picture of its chord
// across the disc, from an answer of GET /api/v1/transits.
import { transits_url as transits_address } from './api.js';
import { compass_text, parse_instant } from './texts.js';
import { clock_text, day_text } from './time_format.js';

export const TRANSIT_DAYS = [14, 30];
export const TRANSIT_MAX_KM = [10, 30, 100];
export const DEFAULT_TRANSIT_DAYS = 30;
export const DEFAULT_TRANSIT_MAX_KM = 30;
// A centre line a few kilometres wide moves by kilometres per day of element age.
export const OLD_TRANSIT_ELEMENTS_DAYS = 3;

/** Every satellite's events of the coming days near the observer (or the watched ones'). */
export function transits_url(days = DEFAULT_TRANSIT_DAYS, max_km = DEFAULT_TRANSIT_MAX_KM, satellites = 'all') {
  return transits_address(days, max_km, satellites);
}

// With more satellites than this, the search over all of them takes minutes: the view starts
// with the satellites the user watches and the visual group, and searching all is a choice.
export const BIG_LIST_SATELLITES = 1000;

/** The satellites the view searches unless the user chose: 'watched' for a big list, else 'all'. */
export function default_transit_scope(list_size) {
  return typeof list_size === 'number' && list_size > BIG_LIST_SATELLITES ? 'watched' : 'all';
}

/**
 * What the list above says it covers, for a search of the watched satellites or of all of a big
 * list; null for the whole of a small list (nothing to say). @param {string} [locale]
 */
export function scope_text(answer, list_size, locale = undefined) {
  const n = (v) => v.toLocaleString(locale);
  if (answer?.satellites === 'watched') {
    const searched = finite(answer.searched) ? `${n(answer.searched)} ${answer.searched === 1 ? 'satellite' : 'satellites'}` : 'satellites';
    return `The satellites you watch and the visual group (${searched}${finite(list_size) ? ` of ${n(list_size)}` : ''})`;
  }
  if (finite(list_size) && list_size > BIG_LIST_SATELLITES) return `All ${n(list_size)} satellites`;
  return null;
}

/** "first 200 of 1,870 events — narrow the filter" for a cut answer; null for a whole one. @param {string} [locale] */
export function transits_cut_text(answer, locale = undefined) {
  if (answer?.truncated !== true) return null;
  const shown = transits_of(answer).length;
  const of = finite(answer.total) ? ` of ${answer.total.toLocaleString(locale)}` : '';
  return `first ${shown.toLocaleString(locale)}${of} ${of || shown !== 1 ? 'events' : 'event'} — narrow the filter`;
}

function finite(v) {
  return typeof v === 'number' && Number.isFinite(v);
}

export function body_text(body) {
  return body === 'sun' ? 'Sun' : body === 'moon' ? 'Moon' : String(body ?? '?');
}

/** "Mon, Dec 28 13:42:21 EST": a transit lasts a second, so the seconds matter. @param {import('./time_format.js').Where} [where] */
export function transit_when_text(event, where = {}) {
  const d = parse_instant(event?.utc);
  if (!d) return String(event?.utc ?? '');
  return `${day_text(d.getTime(), where)} ${clock_text(d.getTime(), { ...where, seconds: true })}`;
}

// Under this altitude the body sits in the haze and behind whatever stands on the horizon.
export const HORIZON_ALT_DEG = 5;

/** Whether the body stands so low that the event is at the horizon. */
export function at_horizon(event) {
  return finite(event?.body_alt_deg) && event.body_alt_deg < HORIZON_ALT_DEG;
}

/**
 * "transit here, 0.9 s", or where to go: "centre line 3.2 km NW"; with the body under 5°,
 * "at the horizon" first, and never "transit here".
 */
export function transit_line(event) {
  if (at_horizon(event)) {
    const where =
      event?.transit === true
        ? finite(event.duration_s)
          ? `crosses here, ${event.duration_s.toFixed(1)} s`
          : 'crosses here'
        : transit_line({ ...event, body_alt_deg: null });
    return `at the horizon (${body_text(event.body)} ${Math.max(0, Math.floor(event.body_alt_deg))}° up)${where ? ` · ${where}` : ''}`;
  }
  if (event?.transit === true) return finite(event.duration_s) ? `transit here, ${event.duration_s.toFixed(1)} s` : 'transit here';
  if (finite(event?.centre_line_km) && finite(event?.centre_line_azimuth_deg))
    return `centre line ${event.centre_line_km.toFixed(1)} km ${compass_text(event.centre_line_azimuth_deg)}`;
  return finite(event?.separation_arcmin) ? `passes ${event.separation_arcmin.toFixed(1)}′ from the centre` : '';
}

/** The finer print: the strip's width, how high the body stands, how far the satellite is. */
export function transit_details(event) {
  const parts = [];
  if (finite(event?.strip_half_width_km)) parts.push(`strip ${(2 * event.strip_half_width_km).toFixed(1)} km wide`);
  if (finite(event?.body_alt_deg) && finite(event?.body_az_deg))
    parts.push(`${body_text(event.body)} ${Math.round(event.body_alt_deg)}° ${compass_text(event.body_az_deg)}`);
  if (finite(event?.range_km)) parts.push(`${Math.round(event.range_km)} km away`);
  if (event?.body === 'moon' && typeof event.sunlit === 'boolean') parts.push(event.sunlit ? 'sunlit: a bright dot' : 'in shadow: a silhouette');
  return parts.join(' · ');
}

/** Said with every Sun event: it is not to be left out or closed. */
export const SUN_SAFETY_TEXT = 'Never look at the Sun without a certified solar filter, and photograph it only through one.';

/** Whether any event of the list is in front of the Sun. */
export function has_sun_event(events) {
  return Array.isArray(events) && events.some((e) => e?.body === 'sun');
}

export function transit_age_warning(age_days) {
  if (!finite(age_days) || !(age_days > OLD_TRANSIT_ELEMENTS_DAYS)) return null;
  return `elements ${age_days.toFixed(1)} days old — the line may be off by kilometres`;
}

/** A direction on the disc as the observer sees it (0 = towards the zenith, 90 = right) as a unit step in the picture, y down. */
function picture_step(angle_deg) {
  const a = (angle_deg * Math.PI) / 180;
  return { x: Math.sin(a), y: -Math.cos(a) };
}

// The picture spans at least this many disc radii on either side of the centre, more for a
// wide miss (so its path still shows), at most the largest.
export const PICTURE_REACH = 1.4;
export const LARGEST_PICTURE_REACH = 8;

/**
 * The chord in the picture's units (the disc's radius is 1, the zenith up): how far the
 * picture reaches from the centre, the closest approach, the stretch on the disc (null for a
 * miss), the path drawn across the picture and an arrowhead where it leaves. An answer
 * without the angles gets a level path above the centre.
 */
export function chord_geometry(event) {
  const radius = finite(event?.body_radius_arcmin) && event.body_radius_arcmin > 0 ? event.body_radius_arcmin : null;
  const offset = radius && finite(event?.separation_arcmin) ? event.separation_arcmin / radius : 0;
  const side = picture_step(finite(event?.offset_angle_deg) ? event.offset_angle_deg : 0);
  const along = picture_step(finite(event?.path_angle_deg) ? event.path_angle_deg : 90);
  const closest = { x: offset * side.x, y: offset * side.y };
  const at = (k) => ({ x: closest.x + k * along.x, y: closest.y + k * along.y });
  const half = offset < 1 ? Math.sqrt(1 - offset * offset) : null;
  const view = Math.min(LARGEST_PICTURE_REACH, Math.max(PICTURE_REACH, offset + 0.4));
  // Out to the picture's edge on both sides of the closest approach.
  const reach = Math.sqrt(Math.max(0, 2 * view * view - offset * offset));
  // The arrowhead just inside the edge, its size in proportion to the picture.
  const tip = Math.min(reach, Math.sqrt(Math.max(0, view * view - offset * offset)) * 0.92);
  const end = at(tip);
  const size = view / PICTURE_REACH;
  const back = { x: -along.x * 0.14 * size, y: -along.y * 0.14 * size };
  const across = { x: -along.y * 0.08 * size, y: along.x * 0.08 * size };
  return {
    view,
    offset,
    closest,
    on_disc: half === null ? null : { from: at(-half), to: at(half) },
    path: { from: at(-reach), to: at(reach) },
    arrow: [end, { x: end.x + back.x + across.x, y: end.y + back.y + across.y }, { x: end.x + back.x - across.x, y: end.y + back.y - across.y }],
  };
}

/** What the satellite looks like against the disc: the Sun and a shadowed satellite give a silhouette. */
export function satellite_look(event) {
  return event?.body === 'moon' && event.sunlit === true ? 'bright' : 'silhouette';
}

/** How the picture is described to someone who cannot see it. */
export function picture_label(event) {
  const body = body_text(event?.body);
  const safety = event?.body === 'sun' ? `. ${SUN_SAFETY_TEXT}` : '';
  if (event?.transit === true)
    return `The satellite's path across the ${body}'s disc${finite(event.duration_s) ? `, ${event.duration_s.toFixed(1)} s on the disc` : ''}${safety}`;
  return `The satellite's path passing beside the ${body}'s disc${safety}`;
}

/** The satellites of a list of events, each once, by name. */
export function transit_satellites(events) {
  const names = new Set(events.map((e) => e?.name).filter((n) => typeof n === 'string'));
  return [...names].sort((a, b) => a.localeCompare(b));
}

/** The events of one satellite; null (or a name no longer listed) keeps them all. */
export function events_of(events, name) {
  return name === null || !events.some((e) => e?.name === name) ? events : events.filter((e) => e?.name === name);
}

/** One answer's events, or the reason there are none to show. */
export function transits_of(answer) {
  return Array.isArray(answer?.transits) ? answer.transits : [];
}

export function empty_transits_text(answer) {
  if (!answer) return null;
  return `No transits of the Sun or the Moon within ${answer.max_km} km in the next ${answer.days} days.`;
}
