import { expect, test } from 'vitest';
import { AboutState, about_figures, fetch_version, site_link } from './about.svelte.js';
import { table_fetch } from './test_fakes.js';

test.each([
  ['the version member', [200, { service: 'orvane-app', status: 'ok', version: '0.1.0' }], '0.1.0'],
  ['"dev" without one', [200, { service: 'orvane-app', status: 'ok' }], 'dev'],
  ['"dev" for null', [200, { version: null }], 'dev'],
  ['"..." on an error status', [500, ''], '...'],
  ['"..." on a body that is not JSON', [200, 'ok'], '...'],
  ['"..." on a network failure', new TypeError('down'), '...'],
])('version text: %s', async (_, answer, text) => {
  expect(await (table_fetch(() => answer), fetch_version())).toBe(text);
});

test('keys: F1 toggles and keeps the default away; Escape only closes', () => {
  const about = new AboutState();
  const key = (k) => {
    const e = {
      key: k,
      prevented: false,
      preventDefault() {
        this.prevented = true;
      },
    };
    about.handle_key(e);
    return e;
  };
  expect(key('Escape').prevented).toBe(false);
  expect(about.open).toBe(false);
  expect(key('F1').prevented).toBe(true);
  expect(about.open).toBe(true);
  key('Escape');
  expect(about.open).toBe(false);
  key('F1');
  key('F1');
  expect(about.open).toBe(false);
  key('a');
  expect(about.open).toBe(false);
});

test('figures need an observer in the snapshot', () => {
  expect(about_figures(null)).toEqual([]);
  expect(about_figures({ observer: { name: 'Home' }, stars: [] })).toEqual([
    ['Observer', 'Home'],
    ['TLEs cached', '0'],
    ['Update', 'SSE ~3s'],
  ]);
});

test.each([
  ['', null],
  ['not a url', null],
  ['https://orvane.example', { href: 'https://orvane.example', text: 'orvane.example' }],
])('site link for "%s"', (origin, link) => {
  expect(site_link(origin)).toEqual(link);
});
