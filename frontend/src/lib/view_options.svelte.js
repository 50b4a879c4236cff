// The map's view options: night palette, constellation figures, twilight line, and the chart
// as seen looking up (east on the left, as printed star charts are drawn).
// All off by default; the user's choice is remembered (remember.js), as "1" while on.
import { read_item, write_item } from './remember.js';

export const OPTION_KEYS = { night: 'night', constellations: 'constellations', twilight: 'twilight', mirrored: 'mirrored' };
export const NIGHT_PALETTE = 'night';

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'number', 'email', 'url', 'tel', 'password', 'date', 'datetime-local', 'month', 'time', 'week']);

/** True when a key press goes into something the user is typing in. */
export function is_typing_target(el) {
  if (!el || typeof el !== 'object') return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return tag === 'INPUT' && TEXT_INPUT_TYPES.has((el.getAttribute?.('type') ?? 'text').toLowerCase());
}

/** Puts the palette on the document root, where palette.css looks for it. */
export function apply_palette(root, night) {
  if (!root) return;
  if (night) root.dataset.palette = NIGHT_PALETTE;
  else delete root.dataset.palette;
}

export class ViewOptions {
  night = $state(false);
  constellations = $state(false);
  twilight = $state(false);
  mirrored = $state(false);
  menu_open = $state(false);

  #root;

  constructor({ root = globalThis.document?.documentElement ?? null } = {}) {
    this.#root = root;
    for (const name of Object.keys(OPTION_KEYS)) this[name] = read_item(OPTION_KEYS[name]) === '1';
    apply_palette(root, this.night);
  }

  /** name: 'night', 'constellations', 'twilight' or 'mirrored'. */
  set(name, on) {
    this[name] = on;
    write_item(OPTION_KEYS[name], on ? '1' : null);
    if (name === 'night') apply_palette(this.#root, on);
  }

  toggle(name) {
    this.set(name, !this[name]);
  }

  /** N switches night mode, C the constellations; never while typing or with a modifier held. */
  handle_key(event) {
    if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
    if (is_typing_target(event.target)) return;
    const key = event.key?.toLowerCase();
    if (key === 'n') this.toggle('night');
    else if (key === 'c') this.toggle('constellations');
    else if (key === 'escape' && this.menu_open) this.menu_open = false;
    else return;
    event.preventDefault();
  }
}
