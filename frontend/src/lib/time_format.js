// The one way the page writes a time: in the user's locale (the web view's own), with the
// zone named ("11:05 EST", "23:05 CET"). The zone is an input, not a given: the web view's
// own zone when none is handed in, an observer's zone (an IANA name such as
// "America/New_York", or an offset such as "+01:00") once the backend names one.

/** @typedef {{ locale?: string, zone?: string }} Where */

const formats = new Map();
/** @param {string | undefined} locale @param {Intl.DateTimeFormatOptions} options */
function formatter(locale, options) {
  const key = `${locale ?? ''}|${JSON.stringify(options)}`;
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, options);
    formats.set(key, f);
  }
  return f;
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
  if (zone_name) options.timeZoneName = 'short';
  if (zone) options.timeZone = zone;
  return formatter(locale, options).format(new Date(ms));
}

/** The day: "Mon, Jan 6". @param {number} ms @param {Where} [where] */
export function day_text(ms, { locale, zone } = {}) {
  return formatter(locale, { weekday: 'short', month: 'short', day: 'numeric', ...(zone ? { timeZone: zone } : {}) }).format(new Date(ms));
}

/** Whether two instants fall on the same day where the times are shown. @param {number} a_ms @param {number} b_ms @param {Where} [where] */
export function same_day(a_ms, b_ms, where = {}) {
  const f = formatter(where.locale, { year: 'numeric', month: 'numeric', day: 'numeric', ...(where.zone ? { timeZone: where.zone } : {}) });
  return f.format(new Date(a_ms)) === f.format(new Date(b_ms));
}
