// Which map the page shows: the observer's sky (the default) or the world. W switches; the
// choice is remembered (remember.js) as "world" while the world is shown.
import { read_item, write_item } from './remember.js';
import { is_typing_target } from './view_options.svelte.js';

export const MAP_KEY = 'map';

export class MapChoice {
  world = $state(false);

  constructor() {
    this.world = read_item(MAP_KEY) === 'world';
  }

  /** @param {boolean} world */
  set(world) {
    this.world = world;
    write_item(MAP_KEY, world ? 'world' : null);
  }

  /** W switches the map; never while typing or with a modifier held. */
  handle_key(/** @type {KeyboardEvent} */ event) {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
    if (is_typing_target(event.target)) return;
    if (event.key?.toLowerCase() !== 'w') return;
    this.set(!this.world);
    event.preventDefault();
  }
}
