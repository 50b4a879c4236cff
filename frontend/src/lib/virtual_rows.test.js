import { expect, test } from 'vitest';
import { visible_range, virtual_rows } from './virtual_rows.js';
import { ListModel } from './list_delta.js';

test.each([
  // count, row height, view top, view height -> [first, last) with 10 rows to spare each side
  ['at the top', 1000, 20, 0, 400, [0, 30]],
  ['block starts below the view top', 1000, 20, -100, 400, [0, 25]],
  ['scrolled into the middle', 1000, 20, 5000, 400, [240, 280]],
  ['at the end', 1000, 20, 19800, 400, [980, 1000]],
  ['block scrolled out above', 10, 20, 5000, 400, [10, 10]],
  ['no layout: every row', 1000, 0, 0, 0, [0, 1000]],
])('%s', (_, count, row_height, view_top, view_height, expected) => {
  expect(visible_range(count, row_height, view_top, view_height, 10)).toEqual(expected);
});

test('without layout every row is built and kept current', () => {
  const scroller = document.createElement('div');
  const block = document.createElement('div');
  scroller.append(block);
  const model = new ListModel();
  const row = (key, position) => ({ key, name: `HIP ${key}`, kind: 'star', position });
  model.apply({ reset: [row(1, '10.0° N'), row(2, '20.0° E')] });
  const stop = virtual_rows(block, scroller, model, { raf: () => 0 });
  const texts = () => [...block.querySelectorAll('.row')].map((r) => r.textContent);
  expect(texts()).toEqual(['HIP 110.0° N', 'HIP 220.0° E']);
  model.apply({ removed: [1], added: [[1, row(3, '5.0° S')]], changed: [[0, row(2, '20.1° E')]] });
  expect(texts()).toEqual(['HIP 220.1° E', 'HIP 35.0° S']);
  stop();
  expect(block.children).toHaveLength(0);
});
