// Pass alerts: which coming passes of the chosen satellites deserve a notification, and when;
// also, when chosen, any bright pass of the coming night and the transits near the observer.
// The scheduler asks the backend for the next day of passes, sets one timer per alert, and asks
// again every hour so new passes and new element sets are picked up. Every pass is announced
// once per page life, however often it is fetched again.

import { error_text, get_json, pass_url, sightings_url, tonight_url } from './api.js';
import { magnitude_text } from './sightings.js';
import { clock_text } from './time_format.js';
import { DEFAULT_TRANSIT_MAX_KM, body_text, transit_age_warning, transit_line, transits_url } from './transits.js';

export const ALERT_DAYS = 1;
export const ALERT_MIN_ALT_DEG = 10;
export const ALERT_REFRESH_MS = 60 * 60 * 1000;
const MINUTE_MS = 60 * 1000;
// Passes fetched at different moments differ by a second or so in their rise time; this is the
// width within which two of them count as the same pass.
const SAME_PASS_MS = 5 * MINUTE_MS;

export function alert_url(name, visible_only) {
  return visible_only ? sightings_url(name, ALERT_DAYS, { min_alt: ALERT_MIN_ALT_DEG, visible_only: true }) : pass_url(name, ALERT_DAYS, ALERT_MIN_ALT_DEG);
}

/** Tonight's passes of every satellite at least as bright as `max_mag`. */
export function tonight_alert_url(max_mag) {
  return tonight_url(max_mag);
}

export const TRANSIT_ALERT_URL = transits_url(ALERT_DAYS, DEFAULT_TRANSIT_MAX_KM);

function format_number(value) {
  return Number.isInteger(value) ? String(value) : value.toFixed(1);
}

/** The notification text of one pass: direction, peak altitude and, when known, magnitude. */
export function alert_body(pass, visible_only) {
  const parts = [`${pass.rise_dir} → ${pass.peak_dir} → ${pass.set_dir}`];
  const peak = visible_only ? (pass.visible_peak_alt_deg ?? pass.peak_alt_deg) : pass.peak_alt_deg;
  if (typeof peak === 'number') parts.push(`peak ${format_number(peak)}°`);
  const mag = magnitude_text(pass.brightest_magnitude, pass.magnitude_kind);
  if (mag) parts.push(mag);
  return parts.join(', ');
}

/**
 * The alerts an answer of the passes (or sightings) endpoint asks for: one per pass that has
 * not started yet, `minutes_before` its start (the visible start with visible_only), never
 * earlier than `now_ms`. A pass closer than that is announced at once with the minutes left.
 */
export function plan_alerts(answer, requested, { minutes_before, visible_only, now_ms, where = {} }) {
  const satellite = answer?.satellite ?? answer?.name ?? requested;
  // The listed name the answer matched: every endpoint writes the same one for a satellite.
  const id = satellite;
  const passes = visible_only ? answer?.sightings : answer?.passes;
  if (!Array.isArray(passes)) return [];
  const out = [];
  for (const pass of passes) {
    if (visible_only && !pass.visible) continue;
    const start_ms = Date.parse(visible_only ? pass.visible_start_utc : pass.rise_utc);
    if (!Number.isFinite(start_ms) || start_ms <= now_ms) continue;
    const fire_at_ms = Math.max(now_ms, start_ms - minutes_before * MINUTE_MS);
    const minutes = Math.max(1, Math.round((start_ms - fire_at_ms) / MINUTE_MS));
    // The pass is known by its rise, whichever of its moments the alert counts from.
    const rise_ms = Date.parse(pass.rise_utc);
    out.push({
      key: `${id}\n${Math.round(start_ms / SAME_PASS_MS)}`,
      pass: { id, rise_ms: Number.isFinite(rise_ms) ? rise_ms : start_ms },
      fire_at_ms,
      start_ms,
      title: `${satellite} at ${clock_text(start_ms, where)} — in ${minutes} min`,
      body: alert_body(pass, visible_only),
    });
  }
  return out;
}

/**
 * The alerts of a Tonight answer: each pass of any satellite at least as bright as `max_mag`
 * (a pass of unknown brightness is not), announced as a chosen satellite's visible pass is, so
 * a pass that is both is announced once.
 */
/** @param {any} answer @param {{ max_mag: number, minutes_before: number, now_ms: number, where?: import('./time_format.js').Where }} settings */
export function plan_tonight_alerts(answer, { max_mag, ...settings }) {
  const entries = Array.isArray(answer?.sightings) ? answer.sightings : [];
  return entries
    .filter((s) => typeof s?.name === 'string' && typeof s.brightest_magnitude === 'number' && s.brightest_magnitude <= max_mag)
    .flatMap((s) => plan_alerts({ name: s.name, sightings: [{ ...s, visible: true }] }, s.name, { ...settings, visible_only: true }));
}

/** The alerts of a transits answer: one per event to come, `minutes_before` its instant. */
export function plan_transit_alerts(answer, { minutes_before, now_ms, where = {} }) {
  const events = Array.isArray(answer?.transits) ? answer.transits : [];
  const out = [];
  for (const e of events) {
    const at_ms = Date.parse(e?.utc);
    if (!Number.isFinite(at_ms) || at_ms <= now_ms) continue;
    const fire_at_ms = Math.max(now_ms, at_ms - minutes_before * MINUTE_MS);
    const minutes = Math.max(1, Math.round((at_ms - fire_at_ms) / MINUTE_MS));
    const what = e.transit === true ? 'crosses' : 'passes by';
    const key = `transit\n${e.name}\n${e.body}\n${Math.round(at_ms / 1000)}`;
    out.push({
      key,
      pass: { id: key, rise_ms: at_ms },
      fire_at_ms,
      start_ms: at_ms,
      title: `${e.name ?? 'A satellite'} ${what} the ${body_text(e.body)} at ${clock_text(at_ms, { ...where, seconds: true })} — in ${minutes} min`,
      body: [transit_line(e), transit_age_warning(e.element_age_days)].filter(Boolean).join(' · '),
    });
  }
  return out;
}

/**
 * @typedef {{ permission: string, requestPermission: () => Promise<string>, new (title: string, options?: NotificationOptions): unknown }} NotificationLike
 */

/**
 * The browser's notifications, asked for once the user turns alerts on.
 * @param {NotificationLike | undefined} [NotificationImpl]
 */
export async function ask_notification_permission(NotificationImpl = globalThis.Notification) {
  if (!NotificationImpl) return 'unsupported';
  if (NotificationImpl.permission === 'granted' || NotificationImpl.permission === 'denied') return NotificationImpl.permission;
  try {
    return await NotificationImpl.requestPermission();
  } catch {
    return 'denied';
  }
}

/**
 * Shows one alert; a permission never decided (a new browser profile) is asked for first.
 * @param {{ title: string, body?: string, key?: string }} alert
 * @param {NotificationLike | undefined} [NotificationImpl]
 */
export async function show_notification({ title, body, key }, NotificationImpl = globalThis.Notification) {
  if (!NotificationImpl) return false;
  const permission = NotificationImpl.permission === 'default' ? await ask_notification_permission(NotificationImpl) : NotificationImpl.permission;
  if (permission !== 'granted') return false;
  new NotificationImpl(title, { body, tag: key });
  return true;
}

/**
 * @typedef {{ key: string, pass: { id: string, rise_ms: number }, fire_at_ms: number, start_ms: number, title: string, body: string }} Alert
 */

export class AlertScheduler {
  #notify;
  #now;
  #set_timer;
  #clear_timer;
  #on_problems;
  #where;
  #settings = null;
  #timers = [];
  #refresh = null;
  /** The passes announced: a satellite's pass is announced once, whatever asked for it. @type {{ id: string, rise_ms: number }[]} */
  #announced = [];
  #generation = 0;

  /**
   * @param {{ notify?: (alert: Alert) => unknown,
   *   now?: () => number, set_timer?: (fn: () => void, ms: number) => any, clear_timer?: (id: any) => void,
   *   on_problems?: (problems: string[]) => void, where?: import('./time_format.js').Where }} [options]
   */
  constructor({
    notify = (alert) => show_notification(alert),
    now = () => Date.now(),
    set_timer = (fn, ms) => setTimeout(fn, ms),
    clear_timer = (id) => clearTimeout(id),
    on_problems = () => {},
    where = {},
  } = {}) {
    this.#where = where;
    this.#notify = notify;
    this.#now = now;
    this.#set_timer = set_timer;
    this.#clear_timer = clear_timer;
    this.#on_problems = on_problems;
  }

  /** The alert settings to follow from now on (the `alerts` member of the settings). */
  apply(alerts) {
    const satellites = alerts?.enabled && alerts.satellites?.length ? alerts.satellites : [];
    const tonight_max_mag = typeof alerts?.tonight_max_mag === 'number' ? alerts.tonight_max_mag : null;
    const transits = alerts?.transits === true;
    this.#settings = satellites.length || tonight_max_mag !== null || transits ? { ...alerts, satellites, tonight_max_mag, transits } : null;
    return this.refresh();
  }

  /** What to ask, and how each answer turns into alerts. */
  #questions(settings) {
    const questions = settings.satellites.map((name) => ({
      what: name,
      url: alert_url(name, settings.visible_only),
      plan: (answer, context) => plan_alerts(answer, name, { ...settings, ...context }),
    }));
    if (settings.tonight_max_mag !== null) {
      questions.push({
        what: 'Tonight',
        url: tonight_alert_url(settings.tonight_max_mag),
        plan: (answer, context) => plan_tonight_alerts(answer, { ...settings, ...context, max_mag: settings.tonight_max_mag }),
      });
    }
    if (settings.transits) {
      questions.push({ what: 'Transits', url: TRANSIT_ALERT_URL, plan: (answer, context) => plan_transit_alerts(answer, { ...settings, ...context }) });
    }
    return questions;
  }

  /** Asks again now: after an observer change, or on the hourly timer. */
  async refresh() {
    const generation = ++this.#generation;
    this.#clear_all();
    const settings = this.#settings;
    if (!settings) {
      this.#on_problems([]);
      return;
    }
    this.#refresh = this.#set_timer(() => this.refresh(), ALERT_REFRESH_MS);
    const questions = this.#questions(settings);
    const answers = await Promise.all(questions.map((q) => this.#ask(q.url)));
    // A newer refresh (or stop) started while we waited: its timers win.
    if (generation !== this.#generation) return;
    const problems = [];
    for (const [i, outcome] of answers.entries()) {
      if (outcome.error) {
        problems.push(`${questions[i].what}: ${outcome.error}`);
        continue;
      }
      const now_ms = this.#now();
      for (const alert of questions[i].plan(outcome.answer, { now_ms, where: this.#where })) {
        if (this.#was_announced(alert)) continue;
        this.#timers.push(this.#set_timer(() => this.#fire(alert), alert.fire_at_ms - now_ms));
      }
    }
    this.#on_problems(problems);
  }

  stop() {
    this.#generation++;
    this.#settings = null;
    this.#clear_all();
  }

  #clear_all() {
    for (const t of this.#timers) this.#clear_timer(t);
    this.#timers = [];
    if (this.#refresh !== null) this.#clear_timer(this.#refresh);
    this.#refresh = null;
  }

  /** @param {Alert} alert */
  #was_announced(alert) {
    return this.#announced.some((p) => p.id === alert.pass.id && Math.abs(p.rise_ms - alert.pass.rise_ms) < SAME_PASS_MS);
  }

  #fire(alert) {
    // Two satellites of the list can name the same entry ("ISS" and "25544"); a satellite of
    // the list can also be one of Tonight's bright passes, counted from its visible start.
    if (this.#was_announced(alert)) return;
    this.#announced.push(alert.pass);
    this.#notify(alert);
  }

  async #ask(url) {
    try {
      const answer = await get_json(url);
      if (answer.ok) return answer.body !== null ? { answer: answer.body } : { error: 'unreadable answer' };
      return { error: error_text(answer) };
    } catch (err) {
      return { error: err?.message || String(err) };
    }
  }
}
