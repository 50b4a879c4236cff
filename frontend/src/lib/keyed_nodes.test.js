import { expect, test } from 'vitest';
import { keyed_nodes, star_marks_layer } from './keyed_nodes.js';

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
  const update = star_marks_layer();
  update(svg, [{ key: 7, x: 10, y: 20, r: 2, opacity: 0.8 }]);
  const circle = /** @type {SVGElement} */ (svg.firstChild);
  const writes = [];
  const original = circle.setAttribute.bind(circle);
  circle.setAttribute = (name, value) => (writes.push(name), original(name, value));
  update(svg, [{ key: 7, x: 10, y: 20.1, r: 2, opacity: 0.8 }]);
  expect(writes).toEqual(['cy']);
  expect(svg.firstChild).toBe(circle);
  expect(circle.getAttribute('cy')).toBe('20.1');
});
