// Which mark of the map the card describes, and how it got there: under a mouse pointer
// (the card goes a moment after the pointer leaves, time to reach its "Passes" link), under
// a finger (it stays until the next tap elsewhere: no pointer hovers on a touch screen),
// pinned by a click (until Escape or a click beside every mark), or walked to with the keys.

import { walk_step } from './projection.js';

// Time to move the pointer from a mark onto its card.
export const HIDE_DELAY_MS = 350;

/** @typedef {{ kind: string, key: string | number }} Mark */
/** @typedef {'pointer' | 'touch' | 'keyboard' | 'pinned'} Via */
/** @typedef {{ x: number, y: number }} Point */

/** The arrow keys' steps along the walk (bodies and satellites first, then the stars brightest first). */
export const WALK_STEPS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

export class Pointing {
  /** @type {{ kind: string, key: string | number, via: Via } | null} */
  active = $state(null);

  #schedule;
  #cancel;
  #timer = null;
  /** @type {Point | null} */
  #last = null;

  /** @param {{ schedule?: (fn: () => void, ms: number) => any, cancel?: (id: any) => void }} [timers] */
  constructor({ schedule = (fn, ms) => setTimeout(fn, ms), cancel = (id) => clearTimeout(id) } = {}) {
    this.#schedule = schedule;
    this.#cancel = cancel;
  }

  /** @param {Mark | null} mark @param {Via} via */
  show(mark, via) {
    this.stay();
    if (!mark) return;
    this.active = { kind: mark.kind, key: mark.key, via };
  }

  hide() {
    this.stay();
    this.active = null;
  }

  /** The pointer is on the card (or back on the map): the card stays. */
  stay() {
    if (this.#timer !== null) this.#cancel(this.#timer);
    this.#timer = null;
  }

  /** The pointer left the map or the card: a hovered card goes after a moment. */
  hide_soon() {
    this.stay();
    if (this.active?.via !== 'pointer') return;
    this.#timer = this.#schedule(() => {
      this.#timer = null;
      this.active = null;
    }, HIDE_DELAY_MS);
  }

  /**
   * A pointer moved over the map or pressed on it.
   * @param {{ press: boolean, touch: boolean, hit: Mark | null, at: Point, towards_card?: (from: Point, to: Point) => boolean }} event
   *   hit: the mark under the pointer; towards_card: whether a move from one point to another nears the card
   */
  pointer({ press, touch, hit, at, towards_card = () => false }) {
    const was = this.#last;
    this.#last = at;
    const via = touch ? 'touch' : 'pointer';
    if (press && !touch) {
      // A click pins the card (Escape or a click beside every mark lets it go).
      if (hit) this.show(hit, 'pinned');
      else this.hide();
      return;
    }
    if (this.active?.via === 'pinned') return;
    // On the way from a mark to its card the pointer crosses other marks: the card stays.
    if (this.active?.via === 'pointer' && was && towards_card(was, at)) return this.stay();
    if (hit) this.show(hit, via);
    else if (touch) this.hide();
    else this.hide_soon();
  }

  /** Escape anywhere on the page lets a pinned card go. */
  escape() {
    if (this.active?.via === 'pinned') this.hide();
  }

  /** The map's focus button took the focus: the first mark, unless the keys already chose one. */
  focus(/** @type {Mark | null} */ first) {
    if (this.active?.via !== 'keyboard') this.show(first, 'keyboard');
  }

  /** The focus left the map (not for the card's own link). */
  blur(/** @type {boolean} */ to_card) {
    if (!to_card && this.active?.via === 'keyboard') this.hide();
  }

  /**
   * A key on the map's focus button; false for a key the map leaves alone.
   * @param {string} key
   * @param {{ first: () => Mark | null, order: () => Mark[], present: boolean, passes: string | null, open_passes: (name: string) => void }} map
   *   first: where the walk starts; order: the marks in walking order; present: whether the
   *   active mark is on the map; passes: the satellite of the card's "Passes"
   */
  key(key, map) {
    if (key === 'Escape' && this.active) this.hide();
    else if (key === 'Home') this.show(map.first(), 'keyboard');
    else if (key === 'End') this.show(map.order().at(-1) ?? null, 'keyboard');
    else if (key === 'Enter' && map.passes) map.open_passes(map.passes);
    else if (key in WALK_STEPS) this.show(walk_step(map.order(), map.present ? this.active : null, WALK_STEPS[key]), 'keyboard');
    else return false;
    return true;
  }
}
