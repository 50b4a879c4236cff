// The Settings section's behaviour: what the user may let the program remember, read from and
// saved through the settings' owner (state/settings), and the notification permission that
// alerts need.
import { parse_transmitter_lines, station_form_of, station_members } from './station_form.js';
import { ask_notification_permission } from './alerts.js';
import { not_saved_text } from './observer_form.svelte.js';
import { settings as the_settings } from './state/settings.svelte.js';
import { elements } from './state/elements.svelte.js';
import { satellite_list } from './state/satellite_list.svelte.js';
import { group_sources, names_by_number, unmatched_satellites, unmatched_text } from './source_status.js';

export const DEFAULT_SETTINGS = Object.freeze({
  remember_location: false,
  offline_elements: false,
  alerts: Object.freeze({ enabled: false, satellites: Object.freeze([]), minutes_before: 5, visible_only: false, tonight_max_mag: null, transits: false }),
});

/** The brightness limits offered for Tonight's alerts; null turns them off. */
export const TONIGHT_ALERT_CHOICES = [null, 5, 4, 3, 2, 1, 0, -1];

/** The select's value for a limit, and back: "" is off. */
export function tonight_choice_value(max_mag) {
  return typeof max_mag === 'number' ? String(max_mag) : '';
}
export function tonight_choice_limit(value) {
  const n = value === '' || value === null ? NaN : Number(value);
  return Number.isFinite(n) ? n : null;
}

/** The element service's groups the user may choose, in the order shown, with plain names. */
export const ELEMENT_GROUPS = Object.freeze([
  { id: 'visual', label: 'Bright satellites' },
  { id: 'stations', label: 'Space stations' },
  { id: 'last-30-days', label: 'Recent launches (30 days)' },
  { id: 'starlink', label: 'Starlink' },
  { id: 'amateur', label: 'Amateur radio' },
  { id: 'weather', label: 'Weather' },
  { id: 'gnss', label: 'Navigation (GNSS)' },
]);
export const DEFAULT_GROUPS = Object.freeze(['visual']);
export const MAX_WATCHED = 200;
export const MAX_CATALOG_NUMBER = 999999999;

/**
 * A catalogue number typed by the user, checked against the list so far: { number } or
 * { error } saying what is wrong.
 */
export function parse_catalog_number(text, watched = []) {
  const t = String(text ?? '').trim();
  if (!/^[0-9]{1,9}$/.test(t)) return { error: `A catalogue number is a whole number from 1 to ${MAX_CATALOG_NUMBER}.` };
  const number = Number(t);
  if (number < 1) return { error: `A catalogue number is a whole number from 1 to ${MAX_CATALOG_NUMBER}.` };
  if (watched.includes(number)) return { error: `${number} is already in the list.` };
  if (watched.length >= MAX_WATCHED) return { error: `At most ${MAX_WATCHED} satellites can be added.` };
  return { number };
}

/** One satellite per line; blank lines and repeats dropped, the order kept. */
export function parse_satellites(text) {
  const names = text
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');
  return [...new Set(names)];
}

/** The members the form sets, from its fields. */
export function settings_members(form) {
  return {
    remember_location: form.remember_location,
    offline_elements: form.offline_elements,
    alerts: {
      enabled: form.alerts_enabled,
      satellites: parse_satellites(form.satellites_text),
      minutes_before: form.minutes_before,
      visible_only: form.visible_only,
      tonight_max_mag: tonight_choice_limit(form.tonight_choice),
      transits: form.transit_alerts,
    },
    groups: form.groups,
    watch: form.watch,
    station: form.station === undefined ? undefined : station_members(form.station),
  };
}

/** The form's fields as a stored settings document fills them. */
export function form_of(settings) {
  return {
    groups: Array.isArray(settings.groups) ? settings.groups : DEFAULT_GROUPS,
    watch: Array.isArray(settings.watch) ? settings.watch : [],
    remember_location: settings.remember_location,
    offline_elements: settings.offline_elements,
    alerts_enabled: settings.alerts.enabled,
    satellites_text: settings.alerts.satellites.join('\n'),
    minutes_before: settings.alerts.minutes_before,
    visible_only: settings.alerts.visible_only,
    // Members a backend writes only when they are on.
    tonight_choice: tonight_choice_value(settings.alerts.tonight_max_mag),
    transit_alerts: settings.alerts.transits === true,
    station: station_form_of(settings.station),
  };
}

export const PERMISSION_NOTES = {
  denied: 'Notifications are blocked for this page, so alerts cannot be shown.',
  unsupported: 'This window has no notification service, so alerts cannot be shown.',
};

export class SettingsState {
  open = $state(false);
  remember_location = $state(false);
  offline_elements = $state(false);
  alerts_enabled = $state(false);
  satellites_text = $state('');
  minutes_before = $state(5);
  visible_only = $state(false);
  /** The select's value: "" (off) or a magnitude. */
  tonight_choice = $state('');
  transit_alerts = $state(false);
  /** The ground station's fields (station_form.js). */
  station = $state(station_form_of(undefined));
  saving = $state(false);
  error = $state(null);
  note = $state(null);
  /** "Saved" once a save has gone through, until the form changes hands again. */
  confirmation = $state(null);
  saved = $state.raw(DEFAULT_SETTINGS);
  groups = $state.raw(DEFAULT_GROUPS);
  watch = $state.raw([]);
  watch_text = $state('');
  watch_error = $state(null);
  /** Watched numbers the element service does not know, from the element status. */
  not_found = $state.raw([]);
  /** The element status's sources of the groups, by group id. */
  group_sources = $state.raw(new Map());
  /** The element list (GET /api/v1/satellites); null while not known. */
  satellites = $state.raw(null);
  /** Save was refused for alert names no satellite answers to (said while they stay so). */
  names_refused = $state(false);

  #ask_permission;
  #store;
  #shown = null;

  /** @param {{ ask_permission?: () => Promise<string>, store?: typeof the_settings }} [options] */
  constructor({ ask_permission = () => ask_notification_permission(), store = the_settings } = {}) {
    this.#ask_permission = ask_permission;
    this.#store = store;
  }

  toggle() {
    this.open = !this.open;
    this.confirmation = null;
    // Changed elsewhere since the form last showed them (the zone of a chosen place, say), the
    // settings in force replace the fields; else the fields keep what was typed but not saved.
    if (this.open && this.#store.current && this.#store.current !== this.#shown) this.#copy_in(this.#store.current);
    if (this.open) this.load_sources();
    // Said before alerts are turned on, where the window can tell it cannot show them.
    if (this.open && typeof globalThis.Notification !== 'function') this.note = PERMISSION_NOTES.unsupported;
  }

  /** Escape with changes not saved asks first: this is the question on screen. */
  discard_asked = $state(false);

  close() {
    this.open = false;
    this.discard_asked = false;
  }

  /** Closes, the fields back to what is saved. */
  discard() {
    Object.assign(this, form_of(this.saved));
    this.close();
  }

  handle_key(event) {
    if (event.key !== 'Escape' || !this.open) return;
    // A second Escape answers "keep editing".
    if (this.discard_asked) this.discard_asked = false;
    else if (this.unsaved) this.discard_asked = true;
    else this.close();
  }

  set_group(id, on) {
    const wanted = new Set(on ? [...this.groups, id] : this.groups.filter((g) => g !== id));
    // Kept in the order the groups are shown.
    this.groups = ELEMENT_GROUPS.map((g) => g.id).filter((g) => wanted.has(g));
  }

  add_watch() {
    const read = parse_catalog_number(this.watch_text, this.watch);
    if (read.error) {
      this.watch_error = read.error;
      return;
    }
    this.watch = [...this.watch, read.number];
    this.watch_text = '';
    this.watch_error = null;
  }

  remove_watch(number) {
    this.watch = this.watch.filter((n) => n !== number);
  }

  /** Which watched numbers the element service said it does not know; quiet on failure. */
  async load_sources() {
    const [status, list] = await Promise.all([elements.refresh(), satellite_list.refresh()]);
    const sources = Array.isArray(status?.sources) ? status.sources : [];
    this.not_found = sources.filter((s) => s?.kind === 'watch' && s.not_found === true).map((s) => Number(s.name));
    this.group_sources = group_sources(status);
    this.satellites = list;
  }

  /** The names of the satellites in the list by catalogue number. */
  get names_by_number() {
    return names_by_number(this.satellites);
  }

  /** Why the alert list cannot be saved as typed: lines no satellite answers to; else null. */
  get satellites_error() {
    return unmatched_text(unmatched_satellites(parse_satellites(this.satellites_text), this.satellites, this.watch));
  }

  #copy_in(settings) {
    this.#shown = settings;
    this.saved = settings;
    Object.assign(this, form_of(settings));
  }

  /** Whether the form holds changes that Save has not stored. */
  get unsaved() {
    return JSON.stringify(settings_members(this)) !== JSON.stringify(settings_members(form_of(this.saved)));
  }

  /** The stored settings; a failure leaves the defaults (everything off) and says why. */
  async load() {
    const current = await this.#store.reload();
    if (current) this.#copy_in(current);
    this.error = current ? null : this.#store.error;
    return this.saved;
  }

  async save() {
    this.error = null;
    this.note = null;
    this.confirmation = null;
    // Refused here, not by every lookup that would fail once alerts look for it.
    this.names_refused = this.satellites_error !== null;
    if (this.names_refused) return;
    this.saving = true;
    try {
      // Asked here, while the click that saves still counts as the user's own gesture.
      if (this.alerts_enabled || tonight_choice_limit(this.tonight_choice) !== null || this.transit_alerts)
        this.note = PERMISSION_NOTES[await this.#ask_permission()] ?? null;
      const lines = parse_transmitter_lines(this.station.transmitters_text);
      if (lines.error) {
        this.error = lines.error;
        return;
      }
      const outcome = await this.#store.update(settings_members(this));
      if (!outcome.ok) {
        this.error = outcome.error;
      } else {
        this.#copy_in(outcome.settings);
        if (outcome.not_saved !== null) this.error = not_saved_text(outcome.not_saved);
        else this.confirmation = 'Saved';
      }
    } catch (err) {
      this.error = err?.message || 'Error';
    } finally {
      this.saving = false;
    }
  }
}
