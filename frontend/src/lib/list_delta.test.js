import { expect, test } from 'vitest';
import { ListModel, apply_list_delta } from './list_delta.js';
import { list_delta } from './test_fakes.js';

const item = (key, v = 0) => ({ key, v });
const differs = (a, b) => a.v !== b.v;
const list = (pairs) => pairs.map(([key, v]) => item(key, v));

test.each([
  [
    'steady',
    [
      ['a', 1],
      ['b', 2],
    ],
    [
      ['a', 1],
      ['b', 2],
    ],
    { removed: [], added: [], changed: [] },
  ],
  [
    'one moved',
    [
      ['a', 1],
      ['b', 2],
    ],
    [
      ['a', 1],
      ['b', 3],
    ],
    { removed: [], added: [], changed: [[1, item('b', 3)]] },
  ],
  [
    'one rose in the middle',
    [
      ['a', 1],
      ['c', 1],
    ],
    [
      ['a', 1],
      ['b', 1],
      ['c', 1],
    ],
    { removed: [], added: [[1, item('b', 1)]], changed: [] },
  ],
  [
    'one set, one rose and moved after it',
    [
      ['a', 1],
      ['b', 1],
      ['c', 1],
    ],
    [
      ['a', 1],
      ['c', 2],
      ['d', 1],
    ],
    { removed: ['b'], added: [[2, item('d', 1)]], changed: [[1, item('c', 2)]] },
  ],
  [
    'order changed',
    [
      ['a', 1],
      ['b', 1],
    ],
    [
      ['b', 1],
      ['a', 1],
    ],
    { reset: [item('b', 1), item('a', 1)] },
  ],
  ['nothing before', null, [['a', 1]], { reset: [item('a', 1)] }],
])('%s: the delta names only what changed and rebuilds the new list', (_, before, after, expected) => {
  const previous = before && list(before);
  const next = list(after);
  const delta = list_delta(previous, next, differs);
  expect(delta).toEqual(expected);
  expect(apply_list_delta(previous ? previous.slice() : [], delta)).toEqual(next);
});

test('a model hands a late view the whole list, then the deltas; lookups follow', () => {
  const model = new ListModel();
  model.apply({
    reset: list([
      ['a', 1],
      ['b', 1],
    ]),
  });
  const seen = [];
  const stop = model.subscribe((delta, items) => seen.push([delta, items.map((i) => i.key)]));
  model.apply(list_delta(model.items, list([['b', 2]]), differs));
  expect(seen).toEqual([
    [
      {
        reset: list([
          ['a', 1],
          ['b', 1],
        ]),
      },
      ['a', 'b'],
    ],
    [{ removed: ['a'], added: [], changed: [[0, item('b', 2)]] }, ['b']],
  ]);
  expect(model.get('b')).toEqual(item('b', 2));
  expect(model.get('a')).toBeUndefined();
  stop();
  model.apply({ reset: [] });
  expect(seen).toHaveLength(2);
});
