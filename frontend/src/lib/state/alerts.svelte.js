// The pass alerts for the page's whole life, whether or not the Settings dialog is open: the
// scheduler follows the settings' `alerts` member and asks again when the observer moves.
import { untrack } from 'svelte';
import { AlertScheduler } from '../alerts.js';
import { settings } from './settings.svelte.js';
import { on_observer_move } from './observer.svelte.js';

/** What the last questions could not learn, one line each, shown in the Settings dialog. */
export const alerts = $state({ /** @type {string[]} */ problems: [] });

/**
 * Starts the scheduler; returns the function that stops it.
 * @param {ConstructorParameters<typeof AlertScheduler>[0]} [options] the browser's notifications and clock unless given
 */
export function start_alerts(options = {}) {
  const scheduler = new AlertScheduler({ ...options, on_problems: (p) => (alerts.problems = p) });
  settings.load();
  const stop = $effect.root(() => {
    let applied = null;
    $effect(() => {
      const wanted = settings.current?.alerts;
      if (wanted === undefined) return;
      // Another member saved (the zone, the groups) leaves the alerts as they were.
      const text = JSON.stringify(wanted);
      if (text === applied) return;
      applied = text;
      untrack(() => scheduler.apply(wanted));
    });
    on_observer_move(() => scheduler.refresh());
  });
  return () => {
    stop();
    scheduler.stop();
  };
}
