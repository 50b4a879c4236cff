// Where the observer stands, as the backend last said: the first answer of GET /observer,
// then every snapshot of the stream (whoever moved them: this page, another window, the
// API) and this page's own saves. `key` changes exactly when the observer moves; whatever
// depends on the place reacts to it.

import { untrack } from 'svelte';

/** What the place-dependent answers depend on; null before there is an observer. */
export function observer_key(observer) {
  if (!observer) return null;
  return [observer.name, observer.latitude_deg, observer.longitude_deg, observer.elevation_m].join('\n');
}

class ObserverState {
  /** @type {{ name: string, latitude_deg: number, longitude_deg: number, elevation_m: number } | null} */
  current = $state.raw(null);
  /** @type {string | null} */
  key = $state(null);
  /** How many moves since the first observer: 0 until the observer first moves. */
  moves = $state(0);

  /** The observer as an answer or a snapshot gives it; a fresh copy of the same one changes nothing. */
  take(next) {
    const key = observer_key(next);
    if (key === null || key === this.key) return;
    if (this.key !== null) this.moves++;
    this.current = next;
    this.key = key;
  }

  /** Only while none is known yet: the first answer must not undo a move the stream brought. */
  take_first(next) {
    if (this.key === null) this.take(next);
  }
}

export const observer = new ObserverState();

/**
 * Calls `moved` each time the observer moves after this point (not for the observer known
 * now, nor for the first one to arrive). Called while a component or an effect root is set
 * up; the effect ends with it.
 * @param {() => void} moved
 */
export function on_observer_move(moved) {
  let seen = untrack(() => observer.moves);
  $effect(() => {
    const moves = observer.moves;
    if (moves === seen) return;
    seen = moves;
    untrack(moved);
  });
}
