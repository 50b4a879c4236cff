import { beforeEach, describe, expect, it } from 'vitest';
import { MapChoice } from './map_choice.svelte.js';

/** @returns {any} */
function key(k, extra = {}) {
  let prevented = false;
  return {
    key: k,
    target: extra.target ?? null,
    ctrlKey: !!extra.ctrl,
    metaKey: false,
    altKey: false,
    repeat: false,
    defaultPrevented: false,
    preventDefault: () => (prevented = true),
    get prevented() {
      return prevented;
    },
  };
}

describe('the Sky | World choice', () => {
  beforeEach(() => localStorage.clear());

  it('starts on the sky, switches with W and remembers the world', () => {
    const a = new MapChoice();
    expect(a.world).toBe(false);
    a.handle_key(key('W'));
    expect(a.world).toBe(true);
    expect(new MapChoice().world).toBe(true);
    a.handle_key(key('w'));
    expect(new MapChoice().world).toBe(false);
  });

  it('leaves W alone while typing or with a modifier', () => {
    const a = new MapChoice();
    const input = document.createElement('input');
    for (const e of [key('w', { target: input }), key('w', { ctrl: true }), key('x')]) {
      a.handle_key(e);
      expect(e.prevented).toBe(false);
    }
    expect(a.world).toBe(false);
  });
});
