// The stars the map and the object list draw: the live ones as the sky feed's deltas bring
// them, or those of a chosen instant, read by a feed of their own so that they reach the
// views the same way. The views subscribe once to `marks` and `rows` and never learn which.
import { ListModel } from './list_delta.js';
import { SkyFeed } from './sky_feed.js';

export class ShownStars {
  /** Fed by the live sky feed, whatever is shown. */
  live_marks = new ListModel();
  live_rows = new ListModel();
  /** What the views draw. */
  marks = new ListModel();
  rows = new ListModel();

  #following = true;
  /** @type {SkyFeed | null} the chosen instants' feed; it knows what `marks` and `rows` hold */
  #instants = null;
  /** @type {any} */
  #summary = null;

  constructor() {
    this.live_marks.subscribe((delta) => this.#following && this.marks.apply(delta));
    this.live_rows.subscribe((delta) => this.#following && this.rows.apply(delta));
  }

  /** Keeps the stars on screen while another instant is asked for. */
  hold() {
    this.#following = false;
  }

  /**
   * Shows the stars of a full sky document; returns the document as the views take it (its
   * summary, without the star list). From one instant to the next only what moved is redrawn.
   */
  show(sky) {
    this.#following = false;
    this.#instants ??= new SkyFeed((message) => {
      if (message.type !== 'sky') return;
      this.marks.apply(message.marks);
      this.rows.apply(message.rows);
      this.#summary = message.sky;
    });
    this.#instants.stream(sky);
    return this.#summary;
  }

  /** Back to the live stars, all at once. */
  follow_live() {
    if (this.#following) return;
    this.#following = true;
    this.#instants = null;
    this.marks.apply({ reset: this.live_marks.items.slice() });
    this.rows.apply({ reset: this.live_rows.items.slice() });
  }
}
