import { expect, test } from 'vitest';
import { keyed_nodes, star_marks_layer } from './keyed_nodes.js';
import { ListModel } from './list_delta.js';
import { list_delta } from './test_fakes.js';

function text_layer() {
  const log = { created: 0, patched: 0 };
  const update = keyed_nodes(
    (item) => {
      log.created++;
      const el = document.createElement('i');
      el.textContent = item.text;
      return el;
    },
    (el, item, was) => {
      log.patched++;
      if (item.text !== was.text) el.textContent = item.text;
    },
  );
  return { update, log };
}

test.each([
  ['steady', ['a', 'b', 'c'], ['a', 'b', 'c']],
  ['one set, one rose in the middle', ['a', 'b', 'c'], ['a', 'x', 'c']],
  ['reordered', ['a', 'b', 'c'], ['c', 'a', 'b']],
  ['emptied', ['a', 'b'], []],
  ['repeated key shown once', ['a'], ['a', 'a', 'b']],
])('%s: children follow the list and keep their elements', (_, before, after) => {
  const parent = document.createElement('div');
  const { update } = text_layer();
  update(
    parent,
    before.map((key) => ({ key, text: key })),
  );
  const kept = new Map([...parent.children].map((el) => [el.textContent, el]));
  update(
    parent,
    after.map((key) => ({ key, text: key })),
  );
  expect([...parent.children].map((el) => el.textContent)).toEqual([...new Set(after)]);
  for (const el of parent.children) if (kept.has(el.textContent)) expect(kept.get(el.textContent)).toBe(el);
});

test('star marks write only the attributes that changed', () => {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'g');
  const marks = new ListModel();
  const apply = star_marks_layer();
  marks.subscribe((delta, items) => apply(svg, delta, items));
  const star = { key: 7, x: 10, y: 20, r: 2, opacity: 0.8 };
  marks.apply({ reset: [star] });
  const circle = /** @type {SVGElement} */ (svg.firstChild);
  const writes = [];
  const original = circle.setAttribute.bind(circle);
  circle.setAttribute = (name, value) => (writes.push(name), original(name, value));
  const moved = { ...star, y: 20.1 };
  marks.apply(list_delta(marks.items, [moved], (a, b) => a.y !== b.y));
  expect(writes).toEqual(['cy']);
  expect(svg.firstChild).toBe(circle);
  expect(circle.getAttribute('cy')).toBe('20.1');
});

test.each([
  ['rise at the start', [2, 3], [1, 2, 3]],
  ['rise in the middle and at the end', [1, 3], [1, 2, 3, 4]],
  ['two rise side by side, one sets', [1, 4, 5], [1, 2, 3, 5]],
  ['everything new', [1], [8, 9]],
])('star marks stay in list order: %s', (_, before, after) => {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'g');
  const marks = new ListModel();
  const apply = star_marks_layer();
  marks.subscribe((delta, items) => apply(svg, delta, items));
  const mark = (key) => ({ key, x: key, y: 0, r: 1, opacity: 1 });
  marks.apply({ reset: before.map(mark) });
  const kept = new Map([...svg.children].map((c) => [c.getAttribute('data-key'), c]));
  marks.apply(list_delta(marks.items, after.map(mark), () => false));
  expect([...svg.children].map((c) => Number(c.getAttribute('data-key')))).toEqual(after);
  for (const c of svg.children) if (kept.has(c.getAttribute('data-key'))) expect(kept.get(c.getAttribute('data-key'))).toBe(c);
});
