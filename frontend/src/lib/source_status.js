// What Settings says about each element source from the element status
// (GET /api/v1/tle/status, its `sources`): how many satellites a group gives, why one failed,
// and the names of satellites added by number once the list holds them.

/** The service's own words in a "no element sets" failure ("... (35 bytes, text/plain): Invalid query"), or null. */
export function service_words(error) {
  if (typeof error !== 'string') return null;
  const m = /^no element sets in the answer \([^)]*\): (.+)$/s.exec(error.trim());
  if (!m) return null;
  const words = m[1].trim();
  // The service writes "Invalid query: \"GROUP=...\"": the query itself says nothing to a user.
  return words.replace(/^(Invalid query)\b.*$/s, '$1') || null;
}

/** A download failure without the address it names first ("https://…: HTTP status 500"). */
export function failure_words(error) {
  return error.trim().replace(/^[a-z][a-z0-9+.-]*:\/\/\S+?: /i, '');
}

const count_text = (n) => `${n.toLocaleString('en-US')} satellite${n === 1 ? '' : 's'}`;

/**
 * The note beside one chosen group: { text, failed }. null while the status names no such
 * source (not yet asked for).
 * @param {any} source an entry of `sources`, or undefined
 */
export function group_note(source) {
  if (!source || typeof source !== 'object') return null;
  const count = Number.isInteger(source.count) && source.count >= 0 ? source.count : 0;
  if (source.not_found === true) {
    const words = service_words(source.error);
    return { text: words ? `the service answered '${words}'` : 'the service has no element sets for it', failed: true };
  }
  if (typeof source.error === 'string' && source.error.trim() !== '') {
    const kept = count > 0 ? `; ${count_text(count)} kept from before` : '';
    return { text: `download failed (${failure_words(source.error)})${kept}`, failed: true };
  }
  if (!source.last_success_utc && count === 0) return { text: 'not downloaded yet', failed: false };
  return { text: count_text(count), failed: false };
}

/** The status's group sources by group id. @returns {Map<string, any>} */
export function group_sources(status) {
  const by_id = new Map();
  for (const s of Array.isArray(status?.sources) ? status.sources : []) {
    if (s?.kind === 'group' && typeof s.name === 'string') by_id.set(s.name, s);
  }
  return by_id;
}

/**
 * Names of the satellites in the element list by catalogue number, from GET /api/v1/satellites
 * (the first name for a number listed twice). @returns {Map<number, string>}
 */
export function names_by_number(satellites) {
  const names = new Map();
  for (const s of Array.isArray(satellites) ? satellites : []) {
    if (Number.isInteger(s?.norad_id) && typeof s.name === 'string' && !names.has(s.norad_id)) names.set(s.norad_id, s.name);
  }
  return names;
}

/**
 * The alert list's lines that no satellite in the list answers to, as the backend matches
 * them: digits only are a catalogue number, anything else any part of a listed name, case
 * aside. Nothing is refused while the list is not known (null) or empty: a list still being
 * downloaded is no reason to refuse a name. Numbers in `coming` (added by number, perhaps not
 * downloaded yet) are taken too.
 * @param {string[]} wanted @param {any[] | null} satellites @param {number[]} [coming]
 */
export function unmatched_satellites(wanted, satellites, coming = []) {
  if (!Array.isArray(satellites) || satellites.length === 0) return [];
  const numbers = new Set(coming);
  const names = [];
  for (const s of satellites) {
    if (Number.isInteger(s?.norad_id)) numbers.add(s.norad_id);
    if (typeof s?.name === 'string') names.push(s.name.toLowerCase());
  }
  return wanted.filter((w) => {
    if (/^[0-9]+$/.test(w)) return !numbers.has(Number(w));
    const q = w.toLowerCase();
    return !names.some((n) => n.includes(q));
  });
}

/** The refusal of lines no satellite answers to. @param {string[]} unmatched */
export function unmatched_text(unmatched) {
  if (unmatched.length === 0) return null;
  const quoted = unmatched.map((u) => `“${u}”`).join(', ');
  return unmatched.length === 1
    ? `No satellite in the list matches ${quoted}: write part of its listed name or its catalogue number.`
    : `No satellites in the list match ${quoted}: write part of each listed name or its catalogue number.`;
}
