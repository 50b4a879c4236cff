// Every address the page asks the backend, and the two ways it asks: reading a JSON answer
// and putting a JSON body. The browser's own fetch is used at the moment of asking.

export const API = '/api/v1';
export const HEALTH_URL = `${API}/health`;
export const OBSERVER_URL = `${API}/observer`;
export const SKY_URL = `${API}/sky`;
export const STREAM_URL = `${API}/sky/stream`;
export const SKY_AT_URL = `${API}/sky/at`;
export const SUN_URL = `${API}/sky/sun`;
export const CONSTELLATIONS_URL = `${API}/sky/constellations`;
export const SETTINGS_URL = `${API}/settings`;
export const SATELLITES_URL = `${API}/satellites`;
export const TLE_STATUS_URL = `${API}/tle/status`;
export const TIME_ZONE_URL = `${API}/time_zone`;
export const PLACES_URL = `${API}/places`;
export const NEAREST_PLACE_URL = `${API}/places/nearest`;
export const NIGHT_URL = `${API}/night`;
export const TRANSITS_URL = `${API}/transits`;
export const SUBPOINTS_URL = `${API}/subpoints`;
export const TRACK_URL = `${API}/track`;
export const ZIP_TABLE_URL = '/zipcodes.json';

// The pass searches ask for passes that climb at least this high.
export const MIN_ALT_DEG = 10;

/** An instant as the backend reads it: RFC 3339 in UTC, whole seconds. */
export function utc_text(ms) {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// The chosen instant keeps its milliseconds: the backend places the sky to the millisecond.
export function sky_at_url(ms) {
  return `${SKY_AT_URL}?utc=${encodeURIComponent(new Date(ms).toISOString().replace('.000Z', 'Z'))}`;
}

/** The Sun's altitude and azimuth at an instant. */
export function sun_at_url(ms) {
  return `${SUN_URL}?utc=${encodeURIComponent(utc_text(ms))}`;
}

export function constellations_at_url(ms) {
  return `${CONSTELLATIONS_URL}?utc=${encodeURIComponent(utc_text(ms))}`;
}

export function pass_url(name, days, min_alt = MIN_ALT_DEG) {
  return `${API}/passes/${encodeURIComponent(name)}?days=${days}&min_alt=${min_alt}`;
}

/**
 * A satellite's name as a path segment of the routes that also answer calendar files: a name
 * that itself ends in ".ics" has that dot escaped, or the server would read the calendar's
 * address of the name before it.
 */
function name_segment(name) {
  return encodeURIComponent(name).replace(/\.ics$/, '%2Eics');
}

/** The sightings (every pass, with what can be seen of it) of one satellite. */
export function sightings_url(name, days, { min_alt = MIN_ALT_DEG, visible_only = false } = {}) {
  return `${API}/sightings/${name_segment(name)}?days=${days}&min_alt=${min_alt}${visible_only ? '&visible_only=true' : ''}`;
}

/** The offsets of a time zone over a span. @param {string} name @param {number} from_ms @param {number} to_ms */
export function time_zone_url(name, from_ms, to_ms) {
  return `${TIME_ZONE_URL}?name=${encodeURIComponent(name)}&from=${utc_text(from_ms)}&to=${utc_text(to_ms)}`;
}

/** The gazetteer's places matching a text. @param {string} text @param {number} limit */
export function places_url(text, limit) {
  return `${PLACES_URL}?q=${encodeURIComponent(text)}&limit=${limit}`;
}

/** The gazetteer's place nearest to a point. @param {number} latitude_deg @param {number} longitude_deg */
export function nearest_place_url(latitude_deg, longitude_deg) {
  return `${NEAREST_PLACE_URL}?latitude_deg=${latitude_deg}&longitude_deg=${longitude_deg}`;
}

/**
 * Every visible pass of every satellite to the end of the coming night. With `max_mag` the
 * server narrows it to passes at least that bright: its limit on the number of passes then
 * counts only the bright ones, which a long list of faint passes would crowd out.
 * @param {number | null} [max_mag]
 */
export function tonight_url(max_mag = null, limit = null, min_alt = MIN_ALT_DEG) {
  return `${API}/sightings?min_alt=${min_alt}${max_mag === null ? '' : `&max_mag=${max_mag}`}${limit === null ? '' : `&limit=${limit}`}`;
}

/** Where a satellite is and its transmitters' Doppler-corrected frequencies, now. */
export function radio_url(name) {
  return `${API}/radio/${encodeURIComponent(name)}`;
}

/** Every listed satellite's sub-point, now or at `at_ms`. @param {number | null} [at_ms] */
export function subpoints_url(at_ms = null) {
  return at_ms === null ? SUBPOINTS_URL : `${SUBPOINTS_URL}?utc=${encodeURIComponent(new Date(at_ms).toISOString())}`;
}

/**
 * One satellite's ground track with the backend's default spans (a period back, two ahead),
 * around now or `at_ms`. @param {string} name @param {number | null} [at_ms]
 */
export function ground_track_url(name, at_ms = null) {
  const at = at_ms === null ? '' : `?utc=${encodeURIComponent(new Date(at_ms).toISOString())}`;
  return `${API}/ground_track/${encodeURIComponent(name)}${at}`;
}

/**
 * Every satellite's transits of the Sun and the Moon in the coming days near the observer;
 * with satellites 'watched', only those of the satellites the user watches and the visual group.
 */
export function transits_url(days, max_km, satellites = 'all') {
  return `${TRANSITS_URL}?days=${days}&max_km=${max_km}${satellites === 'watched' ? '&satellites=watched' : ''}`;
}

/** One satellite's transits (by name or catalogue number), as transits_url asks for them. */
export function satellite_transits_url(name, days, max_km) {
  return `${TRANSITS_URL}/${name_segment(name)}?days=${days}&max_km=${max_km}`;
}

/**
 * The calendar file (text/calendar) of a JSON answer: the same address and query with ".ics"
 * after the path. With `at` (an instant as the answer writes it: a pass's set, a transit's
 * time) the file holds only the pass or transit under way then.
 * @param {string} json_url one of the pass, Tonight or transit addresses above
 * @param {string | null} [at]
 */
export function calendar_url(json_url, at = null) {
  const mark = json_url.indexOf('?');
  const path = mark < 0 ? json_url : json_url.slice(0, mark);
  const keys = [mark < 0 ? '' : json_url.slice(mark + 1), at === null ? '' : `at=${encodeURIComponent(at)}`].filter(Boolean);
  return `${path}.ics${keys.length ? `?${keys.join('&')}` : ''}`;
}

/**
 * One answer read whole: { ok, status, body, text }, body being the parsed JSON or null
 * when the text is none. A failure of the network itself is thrown, as fetch does.
 * @returns {Promise<{ ok: boolean, status: number, body: any, text: string }>}
 */
async function read(response) {
  const text = await response.text();
  let body = null;
  try {
    body = JSON.parse(text);
  } catch {
    // Plain text (a reason) or nothing: body stays null.
  }
  return { ok: response.ok, status: response.status, body, text };
}

/**
 * @param {string} url
 * @param {AbortSignal} [signal] aborting it closes the request, and the backend stops its search
 */
export async function get_json(url, signal = undefined) {
  return read(await (signal ? fetch(url, { signal }) : fetch(url)));
}

/** @param {string} url @param {string} body_text the JSON body, members in the order the backend documents */
export async function put_json(url, body_text) {
  return read(await fetch(url, { method: 'PUT', headers: { 'content-type': 'application/json' }, body: body_text }));
}

/** @param {string} url */
export async function delete_request(url) {
  return read(await fetch(url, { method: 'DELETE' }));
}

/** The JSON of a 2xx answer, or undefined for any failure. */
export async function json_if_ok(url) {
  try {
    const answer = await get_json(url);
    return answer.ok && answer.body !== null ? answer.body : undefined;
  } catch {
    return undefined;
  }
}

/** What an error answer says: its JSON "error" member, else its text, else the status. */
export function error_text(answer) {
  const said = answer.body !== null && typeof answer.body === 'object' ? answer.body.error : undefined;
  return typeof said === 'string' ? said : answer.text || `status ${answer.status}`;
}
