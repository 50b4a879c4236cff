import { expect, test } from 'vitest';
import { HIDE_DELAY_MS, Pointing } from './pointing.svelte.js';

const A = { kind: 'satellite', key: 'ISS' };
const B = { kind: 'body', key: 'Moon' };
const C = { kind: 'star', key: 71683 };

/** A Pointing whose hide timer the test runs by hand. */
function pointing() {
  let pending = null;
  const p = new Pointing({ schedule: (fn, ms) => (pending = { fn, ms }), cancel: () => (pending = null) });
  const elapse = (ms) => {
    if (pending && ms >= pending.ms) {
      const { fn } = pending;
      pending = null;
      fn();
    }
  };
  return { p, elapse };
}

const shown = (p) => (p.active ? `${p.active.key}/${p.active.via}` : 'none');
const move = (hit, extra = {}) => ({ press: false, touch: false, hit, at: { x: 0, y: 0 }, ...extra });

// Each step: [what happens, the card afterwards].
test.each([
  [
    'a mouse over a mark, then off it: the card waits for the pointer to reach it',
    [
      [(p) => p.pointer(move(A)), 'ISS/pointer'],
      [(p) => p.pointer(move(null)), 'ISS/pointer'],
      [(p, t) => t(HIDE_DELAY_MS - 1), 'ISS/pointer'],
      [(p, t) => t(HIDE_DELAY_MS), 'none'],
    ],
  ],
  [
    'the pointer on the card keeps it; leaving the card lets it go',
    [
      [(p) => p.pointer(move(A)), 'ISS/pointer'],
      [(p) => p.hide_soon(), 'ISS/pointer'],
      [(p) => p.stay(), 'ISS/pointer'],
      [(p, t) => t(HIDE_DELAY_MS), 'ISS/pointer'],
      [(p) => p.hide_soon(), 'ISS/pointer'],
      [(p, t) => t(HIDE_DELAY_MS), 'none'],
    ],
  ],
  [
    'on its way to the card the pointer crosses another mark: the card stays',
    [
      [(p) => p.pointer(move(A)), 'ISS/pointer'],
      [(p) => p.pointer(move(B, { towards_card: () => true })), 'ISS/pointer'],
      [(p) => p.pointer(move(B, { towards_card: () => false })), 'Moon/pointer'],
    ],
  ],
  [
    'a click pins the card against hovering; Escape lets it go',
    [
      [(p) => p.pointer(move(A, { press: true })), 'ISS/pinned'],
      [(p) => p.pointer(move(B)), 'ISS/pinned'],
      [(p) => p.hide_soon(), 'ISS/pinned'],
      [(p, t) => t(HIDE_DELAY_MS), 'ISS/pinned'],
      [(p) => p.escape(), 'none'],
    ],
  ],
  [
    'a click beside every mark lets a pinned card go; Escape leaves a hovered one',
    [
      [(p) => p.pointer(move(A, { press: true })), 'ISS/pinned'],
      [(p) => p.pointer(move(null, { press: true })), 'none'],
      [(p) => p.pointer(move(B)), 'Moon/pointer'],
      [(p) => p.escape(), 'Moon/pointer'],
    ],
  ],
  [
    'a finger: the card stays until a tap beside every mark',
    [
      [(p) => p.pointer(move(A, { press: true, touch: true })), 'ISS/touch'],
      [(p) => p.hide_soon(), 'ISS/touch'],
      [(p, t) => t(HIDE_DELAY_MS), 'ISS/touch'],
      [(p) => p.pointer(move(null, { press: true, touch: true })), 'none'],
    ],
  ],
])('%s', (_, /** @type {[(p: Pointing, elapse: (ms: number) => void) => void, string][]} */ steps) => {
  const { p, elapse } = pointing();
  for (const [i, [step, want]] of steps.entries()) {
    step(p, elapse);
    expect(`${i}: ${shown(p)}`).toBe(`${i}: ${want}`);
  }
});

test('the keys walk the marks, clamped at both ends; the focus leaving for the card keeps it', () => {
  const { p } = pointing();
  const opened = [];
  const map = (extra = {}) => ({
    first: () => A,
    order: () => [A, B, C],
    present: p.active !== null,
    passes: null,
    open_passes: (n) => opened.push(n),
    ...extra,
  });
  p.focus(A);
  expect(shown(p)).toBe('ISS/keyboard');
  const walk = [
    ['ArrowLeft', 'ISS/keyboard'],
    ['ArrowRight', 'Moon/keyboard'],
    ['ArrowDown', '71683/keyboard'],
    ['ArrowRight', '71683/keyboard'],
    ['Home', 'ISS/keyboard'],
    ['End', '71683/keyboard'],
    ['ArrowUp', 'Moon/keyboard'],
  ];
  for (const [key, want] of walk) {
    expect(p.key(key, map())).toBe(true);
    expect(`${key}: ${shown(p)}`).toBe(`${key}: ${want}`);
  }
  // A mark gone from the map (set, or a star no longer drawn): the walk starts again.
  p.key('ArrowRight', map({ present: false }));
  expect(shown(p)).toBe('ISS/keyboard');
  expect(p.key('a', map())).toBe(false);
  expect(p.key('Enter', map())).toBe(false);
  expect(p.key('Enter', map({ passes: 'ISS' }))).toBe(true);
  expect(opened).toEqual(['ISS']);
  // Focus again (back from the card's link): the walk stays where it was.
  p.focus(B);
  expect(shown(p)).toBe('ISS/keyboard');
  p.blur(true);
  expect(shown(p)).toBe('ISS/keyboard');
  p.blur(false);
  expect(shown(p)).toBe('none');
  p.focus(A);
  p.key('Escape', map());
  expect(shown(p)).toBe('none');
  expect(p.key('Escape', map())).toBe(false);
});
