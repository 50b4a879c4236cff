import { describe, expect, test, vi } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { ViewOptions, is_typing_target } from './view_options.svelte.js';

/** A storage in localStorage's place. @returns {any} */
function memory_storage(entries = {}) {
  const data = new Map(Object.entries(entries));
  const storage = {
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => data.set(k, String(v)),
    removeItem: (k) => data.delete(k),
    data,
  };
  vi.stubGlobal('localStorage', storage);
  return storage;
}

const key = (k, extra = {}) => {
  /** @type {any} */
  const event = { key: k, target: document.body, defaultPrevented: false, prevented: false, ...extra };
  event.preventDefault = () => (event.prevented = true);
  return event;
};

describe('view options', () => {
  test('all off by default; night mode puts the night palette on the root and is remembered', () => {
    const storage = memory_storage();
    const root = document.createElement('html');
    const options = new ViewOptions({ root });
    expect([options.night, options.constellations, options.twilight]).toEqual([false, false, false]);
    expect(root.dataset.palette).toBeUndefined();

    options.toggle('night');
    expect(root.dataset.palette).toBe('night');
    expect(storage.data.get('orvane.night')).toBe('1');

    const reloaded_root = document.createElement('html');
    const reloaded = new ViewOptions({ root: reloaded_root });
    expect(reloaded.night).toBe(true);
    expect(reloaded_root.dataset.palette).toBe('night');

    reloaded.set('night', false);
    expect(reloaded_root.dataset.palette).toBeUndefined();
    expect(storage.data.has('orvane.night')).toBe(false);
  });

  test('a storage that refuses (private window, quota) leaves the switches working for this page', () => {
    /** @type {any} */
    const refusing = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
      removeItem: () => {},
    };
    vi.stubGlobal('localStorage', refusing);
    const options = new ViewOptions({ root: document.createElement('html') });
    expect(options.night).toBe(false);
    options.toggle('constellations');
    expect(options.constellations).toBe(true);
  });

  test('N and C switch night mode and constellations; other keys and held modifiers do nothing', () => {
    const options = (memory_storage(), new ViewOptions({ root: document.createElement('html') }));
    const n = key('n');
    options.handle_key(n);
    expect(options.night).toBe(true);
    expect(n.prevented).toBe(true);
    options.handle_key(key('C'));
    expect(options.constellations).toBe(true);
    for (const e of [key('n', { ctrlKey: true }), key('n', { metaKey: true }), key('n', { altKey: true }), key('n', { repeat: true }), key('x')]) {
      options.handle_key(e);
      expect(e.prevented).toBe(false);
    }
    expect([options.night, options.constellations]).toEqual([true, true]);
  });

  test('keys typed into a text field are text, not shortcuts', () => {
    const options = (memory_storage(), new ViewOptions({ root: document.createElement('html') }));
    const field = (tag, type) => {
      const el = document.createElement(tag);
      if (type) el.setAttribute('type', type);
      return el;
    };
    for (const target of [field('input'), field('input', 'number'), field('input', 'search'), field('textarea'), field('select')]) {
      expect(is_typing_target(target)).toBe(true);
      options.handle_key(key('n', { target }));
    }
    const editable = document.createElement('div');
    editable.contentEditable = 'true';
    // jsdom does not compute isContentEditable; the browser does.
    Object.defineProperty(editable, 'isContentEditable', { value: true });
    options.handle_key(key('n', { target: editable }));
    expect(options.night).toBe(false);

    // A focused switch or button is not a text field: the shortcut works there.
    expect(is_typing_target(field('input', 'checkbox'))).toBe(false);
    options.handle_key(key('n', { target: field('button') }));
    expect(options.night).toBe(true);
  });

  test('Escape closes the options menu', () => {
    const options = (memory_storage(), new ViewOptions({ root: document.createElement('html') }));
    options.menu_open = true;
    options.handle_key(key('Escape'));
    expect(options.menu_open).toBe(false);
  });
});

describe('palette', () => {
  const src = join(import.meta.dirname, '..');
  const css = readFileSync(join(src, 'palette.css'), 'utf8');
  const block = (selector) => {
    const start = css.indexOf(`${selector} {`);
    const body = css.slice(start, css.indexOf('}', start));
    return Object.fromEntries([...body.matchAll(/(--[\w-]+):\s*(#[0-9a-f]{6}(?:[0-9a-f]{2})?);/gi)].map((m) => [m[1], m[2].toLowerCase()]));
  };
  const day = block(':root');
  const night = block(":root[data-palette='night']");

  test('day and night name the same colours', () => {
    expect(Object.keys(day).length).toBeGreaterThan(0);
    expect(Object.keys(night).sort()).toEqual(Object.keys(day).sort());
  });

  test('night is red on black: no colour with more blue than red, no grey or white', () => {
    for (const [name, hex] of Object.entries(night)) {
      const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
      expect(b, `${name} ${hex}`).toBeLessThanOrEqual(r);
      const red_dominates = r > g && r > b;
      expect(red_dominates || r + g + b === 0, `${name} ${hex}`).toBe(true);
    }
  });

  test('components and modules use palette names, never colour literals', () => {
    const files = readdirSync(src, { recursive: true, encoding: 'utf8' }).filter((f) => /\.(svelte|js|css)$/.test(f) && !/\.test\.js$|palette\.css$/.test(f));
    expect(files).toContain(join('components', 'SkyMap.svelte'));
    const offenders = files.filter((f) => /#[0-9a-f]{3,8}\b|\brgba?\(|\bhsla?\(/i.test(readFileSync(join(src, f), 'utf8')));
    expect(offenders).toEqual([]);
  });
});
