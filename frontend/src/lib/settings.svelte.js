// The Settings section's behaviour: what the user may let the program remember, loaded from and
// saved to the backend, and the notification permission that alerts need.
import { ask_notification_permission } from './alerts.js';
import { not_saved_text } from './observer_form.svelte.js';
import { SETTINGS_URL, get_json, put_json } from './api.js';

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

/** One satellite per line; blank lines and repeats dropped, the order kept. */
export function parse_satellites(text) {
  const names = text
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');
  return [...new Set(names)];
}

/** The PUT body from the form's fields. */
export function settings_body(form) {
  return JSON.stringify({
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
  });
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
  saving = $state(false);
  error = $state(null);
  note = $state(null);
  /** "Saved" once a save has gone through, until the form changes hands again. */
  confirmation = $state(null);
  saved = $state.raw(DEFAULT_SETTINGS);

  #ask_permission;
  #on_saved;

  /**
   * @param {{ ask_permission?: () => Promise<string>,
   *   on_saved?: (settings: typeof DEFAULT_SETTINGS) => void }} [options]
   */
  constructor({ ask_permission = () => ask_notification_permission(), on_saved = (_settings) => {} } = {}) {
    this.#ask_permission = ask_permission;
    this.#on_saved = on_saved;
  }

  toggle() {
    this.open = !this.open;
    this.confirmation = null;
    // Said before alerts are turned on, where the window can tell it cannot show them.
    if (this.open && typeof globalThis.Notification !== 'function') this.note = PERMISSION_NOTES.unsupported;
  }

  close() {
    this.open = false;
  }

  handle_key(event) {
    if (event.key === 'Escape' && this.open) this.close();
  }

  #copy_in(settings) {
    this.saved = settings;
    this.remember_location = settings.remember_location;
    this.offline_elements = settings.offline_elements;
    this.alerts_enabled = settings.alerts.enabled;
    this.satellites_text = settings.alerts.satellites.join('\n');
    this.minutes_before = settings.alerts.minutes_before;
    this.visible_only = settings.alerts.visible_only;
    // Members a backend writes only when they are on.
    this.tonight_choice = tonight_choice_value(settings.alerts.tonight_max_mag);
    this.transit_alerts = settings.alerts.transits === true;
  }

  /** The stored settings; a failure leaves the defaults (everything off) and says why. */
  async load() {
    try {
      const answer = await get_json(SETTINGS_URL);
      if (!answer.ok) throw new Error(answer.text || `status ${answer.status}`);
      if (answer.body === null || typeof answer.body !== 'object') throw new Error('unreadable answer');
      this.#copy_in(answer.body);
      this.error = null;
    } catch (err) {
      this.error = `Settings could not be read: ${err?.message || err}`;
    }
    return this.saved;
  }

  async save() {
    this.saving = true;
    this.error = null;
    this.note = null;
    this.confirmation = null;
    try {
      // Asked here, while the click that saves still counts as the user's own gesture.
      if (this.alerts_enabled || tonight_choice_limit(this.tonight_choice) !== null || this.transit_alerts)
        this.note = PERMISSION_NOTES[await this.#ask_permission()] ?? null;
      const answer = await put_json(SETTINGS_URL, settings_body(this));
      if (!answer.ok) {
        this.error = answer.text || 'Error';
      } else {
        const { saved, reason, ...settings } = answer.body;
        this.#copy_in(settings);
        this.#on_saved(this.saved);
        if (saved === false) this.error = not_saved_text(reason);
        else this.confirmation = 'Saved';
      }
    } catch (err) {
      this.error = err?.message || 'Error';
    } finally {
      this.saving = false;
    }
  }
}
