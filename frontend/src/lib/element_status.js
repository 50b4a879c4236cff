// The quiet line under the map about where the satellites come from: said only when it matters
// (data kept from an earlier run, data older than a day, or the element service refusing us).

const HOUR_MS = 60 * 60 * 1000;
const DAY_MS = 24 * HOUR_MS;

export function age_text(ms) {
  if (ms < HOUR_MS) return `${Math.max(1, Math.round(ms / 60000))} min`;
  if (ms < 2 * DAY_MS) return `${Math.round(ms / HOUR_MS)} h`;
  return `${Math.round(ms / DAY_MS)} days`;
}

/** The line for a status answer, or null when there is nothing worth saying. */
export function status_line(status, now_ms) {
  if (!status || typeof status !== 'object') return null;
  if (status.refused) {
    const text = typeof status.last_error === 'string' && status.last_error.trim() !== '' ? status.last_error.trim() : 'no reason given';
    return `The element service refused the download: ${text}`;
  }
  const downloaded = Date.parse(status.downloaded_utc);
  const age = Number.isFinite(downloaded) ? now_ms - downloaded : null;
  if (status.source === 'kept') {
    return age === null ? 'Satellites from kept data' : `Satellites from kept data, downloaded ${age_text(Math.max(0, age))} ago`;
  }
  if (status.source === 'download' && age !== null && age > DAY_MS) return `Satellite data is ${age_text(age)} old`;
  return null;
}
