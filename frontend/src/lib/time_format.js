// The one way the page writes a time: in the user's locale (the web view's own), with the
// zone named ("11:05 EST", "23:05 CET"). The zone is the shown zone (the observer's, else the
// computer's) with the offsets the backend read from the system's time-zone database; an
// explicit zone (an IANA name) handed in is formatted by the web view itself.

/**
 * The shown zone, handed in by shown_zone.svelte.js when the page loads it; this module stays
 * free of the page's reactive runtime, so the sky worker can import it too (its texts are
 * then in the computer's zone).
 * @type {{ name: string | null, shown?: string | null, offsets: { from_ms: number, offset_s: number, abbreviation: string }[], to_ms: number } | null}
 */
let shown_zone = null;
/** @param {typeof shown_zone} zone */
export function use_shown_zone(zone) {
  shown_zone = zone;
}

/** The offset in force at `ms`, or null when the backend's answer does not cover it. */
export function offset_at(ms, zone = shown_zone) {
  const offsets = zone?.offsets ?? [];
  if (offsets.length === 0 || ms < offsets[0].from_ms || ms >= (zone?.to_ms ?? 0)) return null;
  let found = offsets[0];
  for (const o of offsets) {
    if (o.from_ms > ms) break;
    found = o;
  }
  return found;
}

/** @typedef {{ locale?: string, zone?: string }} Where */

const formats = new Map();
/** @param {string | undefined} locale @param {Intl.DateTimeFormatOptions} options */
function formatter(locale, options) {
  const key = `${locale ?? ''}|${JSON.stringify(options)}`;
  let f = formats.get(key);
  if (!f) {
    try {
      f = new Intl.DateTimeFormat(locale, options);
    } catch {
      // A zone the web view's data does not know: its own zone rather than no time at all.
      const { timeZone: _unknown, ...rest } = options;
      f = new Intl.DateTimeFormat(locale, rest);
    }
    formats.set(key, f);
  }
  return f;
}

/** "+05:30" for 19800 s. @param {number} offset_s */
function offset_text(offset_s) {
  const sign = offset_s < 0 ? '-' : '+';
  const minutes = Math.round(Math.abs(offset_s) / 60);
  return `${sign}${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;
}

/**
 * The zone's short name at an offset: its abbreviation when it has letters ("CET"), else the
 * offset from UTC ("UTC+05:30"), as tz data writes some zones' abbreviations as numbers.
 * @param {{ offset_s: number, abbreviation: string }} o
 */
export function zone_label(o) {
  if (/^[A-Za-z]{2,6}$/.test(o.abbreviation)) return o.abbreviation;
  return o.offset_s === 0 ? 'UTC' : `UTC${offset_text(o.offset_s)}`;
}

/**
 * How to write `ms` in the shown zone: the web view formats the instant shifted by the
 * backend's offset as if it were UTC. Null when the backend's answer does not cover `ms` (or
 * a zone was handed in): then the web view's own zone data.
 * @param {number} ms @param {string | undefined} zone
 */
function shifted(ms, zone) {
  if (zone) return null;
  const o = offset_at(ms);
  return o ? { at: new Date(ms + o.offset_s * 1000), label: zone_label(o) } : null;
}

/** The zone the web view is asked to use when the backend's offsets do not cover an instant. */
function fallback_zone(zone) {
  return zone ?? shown_zone?.shown ?? shown_zone?.name ?? undefined;
}

/**
 * The time of day: "11:05 EST", with seconds "11:05:12 EST"; zone_name false leaves the
 * zone out where the same line names it already.
 * @param {number} ms @param {Where & { seconds?: boolean, zone_name?: boolean }} [how]
 */
export function clock_text(ms, { seconds = false, zone_name = true, locale, zone } = {}) {
  /** @type {Intl.DateTimeFormatOptions} */
  const options = { hour: '2-digit', minute: '2-digit' };
  if (seconds) options.second = '2-digit';
  const s = shifted(ms, zone);
  if (s) {
    const text = formatter(locale, { ...options, timeZone: 'UTC' }).format(s.at);
    return zone_name ? `${text} ${s.label}` : text;
  }
  if (zone_name) options.timeZoneName = 'short';
  const z = fallback_zone(zone);
  if (z) options.timeZone = z;
  return formatter(locale, options).format(new Date(ms));
}

/** The day: "Mon, Jan 6". @param {number} ms @param {Where} [where] */
export function day_text(ms, { locale, zone } = {}) {
  /** @type {Intl.DateTimeFormatOptions} */
  const options = { weekday: 'short', month: 'short', day: 'numeric' };
  const s = shifted(ms, zone);
  if (s) return formatter(locale, { ...options, timeZone: 'UTC' }).format(s.at);
  const z = fallback_zone(zone);
  return formatter(locale, z ? { ...options, timeZone: z } : options).format(new Date(ms));
}

/** The calendar day of `ms` where the times are shown, as days since 1970-01-01. @param {number} ms @param {Where} [where] */
function calendar_day(ms, { locale, zone } = {}) {
  /** @type {Intl.DateTimeFormatOptions} */
  const options = { year: 'numeric', month: 'numeric', day: 'numeric' };
  const s = shifted(ms, zone);
  let parts;
  if (s) parts = formatter(locale, { ...options, timeZone: 'UTC' }).formatToParts(s.at);
  else {
    const z = fallback_zone(zone);
    parts = formatter(locale, z ? { ...options, timeZone: z } : options).formatToParts(new Date(ms));
  }
  const field = (/** @type {string} */ type) => Number(parts.find((p) => p.type === type)?.value);
  return Math.round(Date.UTC(field('year'), field('month') - 1, field('day')) / 86400000);
}

/** Whether two instants fall on the same day where the times are shown. @param {number} a_ms @param {number} b_ms @param {Where} [where] */
export function same_day(a_ms, b_ms, where = {}) {
  return calendar_day(a_ms, where) === calendar_day(b_ms, where);
}

/**
 * Which day `ms` is seen from `now_ms` where the times are shown: '' for today, "yesterday",
 * "tomorrow", the weekday within the week around, else the date.
 * @param {number} ms @param {number} now_ms @param {Where} [where]
 */
export function day_word(ms, now_ms, where = {}) {
  const days = calendar_day(ms, where) - calendar_day(now_ms, where);
  if (days === 0) return '';
  if (days === -1) return 'yesterday';
  if (days === 1) return 'tomorrow';
  /** @type {Intl.DateTimeFormatOptions} */
  const options = Math.abs(days) < 7 ? { weekday: 'long' } : { month: 'short', day: 'numeric' };
  const s = shifted(ms, where.zone);
  if (s) return formatter(where.locale, { ...options, timeZone: 'UTC' }).format(s.at);
  const z = fallback_zone(where.zone);
  return formatter(where.locale, z ? { ...options, timeZone: z } : options).format(new Date(ms));
}

/**
 * The calendar fields of `ms` where the times are shown: in the shown zone when the backend's
 * offsets cover it, else the computer's own.
 * @param {number} ms
 */
export function wall_fields(ms) {
  const o = offset_at(ms);
  if (o) {
    const d = new Date(ms + o.offset_s * 1000);
    return {
      year: d.getUTCFullYear(),
      month: d.getUTCMonth() + 1,
      day: d.getUTCDate(),
      hour: d.getUTCHours(),
      minute: d.getUTCMinutes(),
      second: d.getUTCSeconds(),
    };
  }
  const d = new Date(ms);
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate(), hour: d.getHours(), minute: d.getMinutes(), second: d.getSeconds() };
}

/**
 * The instant a wall-clock reading names where the times are shown (month 1-12), or null
 * when no such reading exists there (Feb 30, or an hour skipped by a clock change).
 * @param {number} year @param {number} month @param {number} day @param {number} hour @param {number} minute @param {number} [second]
 */
export function instant_of_wall(year, month, day, hour, minute, second = 0) {
  const as_utc = Date.UTC(year, month - 1, day, hour, minute, second);
  let ms;
  const first = offset_at(as_utc);
  if (first) {
    // The offset in force at the instant itself, which a change between the two may move.
    ms = as_utc - first.offset_s * 1000;
    const at = offset_at(ms);
    if (at) ms = as_utc - at.offset_s * 1000;
  } else {
    ms = new Date(year, month - 1, day, hour, minute, second).getTime();
  }
  const f = wall_fields(ms);
  if (f.year !== year || f.month !== month || f.day !== day || f.hour !== hour || f.minute !== minute) return null;
  return ms;
}

/**
 * Whether the locale writes the time of day on a 12-hour clock ("09:49 PM" in en-US): the
 * time field follows the same choice as every time the page writes.
 * @param {string} [locale]
 */
export function twelve_hour(locale) {
  const cycle = formatter(locale, { hour: 'numeric' }).resolvedOptions().hourCycle;
  return cycle === 'h11' || cycle === 'h12';
}

/** The locale's words for the morning and the afternoon ("AM", "PM"). @param {string} [locale] */
export function day_periods(locale) {
  const f = formatter(locale, { hour: 'numeric', hour12: true, timeZone: 'UTC' });
  const word = (/** @type {number} */ hour, /** @type {string} */ fallback) =>
    f.formatToParts(new Date(Date.UTC(2000, 0, 1, hour))).find((p) => p.type === 'dayPeriod')?.value ?? fallback;
  return { am: word(9, 'AM'), pm: word(21, 'PM') };
}

const pad2 = (/** @type {number} */ n) => String(n).padStart(2, '0');

/**
 * The time field's text for an instant where the times are shown: "2027-01-05 21:49", or on a
 * 12-hour clock "2027-01-05 09:49 PM".
 * @param {number} ms @param {{ locale?: string }} [how]
 */
export function field_text(ms, { locale } = {}) {
  const f = wall_fields(ms);
  const date = `${f.year}-${pad2(f.month)}-${pad2(f.day)}`;
  if (!twelve_hour(locale)) return `${date} ${pad2(f.hour)}:${pad2(f.minute)}`;
  const { am, pm } = day_periods(locale);
  return `${date} ${pad2(f.hour % 12 === 0 ? 12 : f.hour % 12)}:${pad2(f.minute)} ${f.hour < 12 ? am : pm}`;
}

/** What the field's placeholder shows: "YYYY-MM-DD HH:MM", or "YYYY-MM-DD hh:MM PM". @param {{ locale?: string }} [how] */
export function field_hint({ locale } = {}) {
  return twelve_hour(locale) ? `YYYY-MM-DD hh:MM ${day_periods(locale).pm}` : 'YYYY-MM-DD HH:MM';
}

/**
 * The hour of day (0-23) a field's clock reading names: "21" as it stands, "09" with a word
 * for the afternoon ("PM", "p.m.", "p", or the locale's own) as 21. Null when the word is
 * none of those, or the hour does not fit it (13 PM).
 * @param {number} hour @param {string} word what follows the time, "" for none @param {{ locale?: string }} [how]
 */
export function hour_of_reading(hour, word, { locale } = {}) {
  if (word === '') return hour <= 23 ? hour : null;
  const plain = (/** @type {string} */ w) => w.toLowerCase().replace(/[.\s]/g, '');
  const said = plain(word);
  const { am, pm } = day_periods(locale);
  const afternoon = said === 'pm' || said === 'p' || said === plain(pm) ? true : said === 'am' || said === 'a' || said === plain(am) ? false : null;
  if (afternoon === null || hour < 1 || hour > 12) return null;
  return (hour % 12) + (afternoon ? 12 : 0);
}
