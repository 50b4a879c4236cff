// @vitest-environment node
import { createServer } from 'node:http';
import { afterEach, expect, test } from 'vitest';
import { EventStreamParser, read_event_stream } from './event_stream.js';

const parse = (pieces) => {
  const events = [];
  const parser = new EventStreamParser((type, data) => events.push([type, data]));
  for (const piece of pieces) parser.push(piece);
  return events;
};

// One stream in every way of writing lines the format allows.
const STREAM = [
  ':\n\n',
  'event: sky\ndata: {"stars":[1,2]}\n\n',
  'event: sky\r\ndata: {"a":1}\r\n\r\n',
  'event: sky\rdata:no space\r\r',
  'data: first\ndata: second\n\n',
  'data\n\n',
  'event: lonely\n\n',
  'id: 7\nretry: 10\nevent: sky\ndata:  two spaces\n\n',
  'data: err\n\n',
  'event: sky\ndata: unfinished',
].join('');
const EVENTS = [
  ['sky', '{"stars":[1,2]}'],
  ['sky', '{"a":1}'],
  ['sky', 'no space'],
  ['message', 'first\nsecond'],
  ['message', ''],
  ['sky', ' two spaces'],
  ['message', 'err'],
];

test('the events of a stream, whole or in pieces cut anywhere', () => {
  expect(parse([STREAM])).toEqual(EVENTS);
  expect(parse([...STREAM])).toEqual(EVENTS);
  for (let cut = 1; cut < STREAM.length; cut++) expect(parse([STREAM.slice(0, cut), STREAM.slice(cut)])).toEqual(EVENTS);
});

test('after a reset an event cut off by the end of a stream is dropped', () => {
  const events = [];
  const parser = new EventStreamParser((type, data) => events.push([type, data]));
  parser.push('event: sky\ndata: half');
  parser.reset();
  parser.push('\n\ndata: whole\n\n');
  expect(events).toEqual([['message', 'whole']]);
});

// A real server on an ephemeral port: each request is answered by the next script in
// `answers`, a function of the response.
let server = null;
afterEach(() => server?.close());

async function serve(answers) {
  const requests = [];
  server = createServer((req, res) => {
    requests.push(req.headers.accept);
    (answers[requests.length - 1] ?? answers.at(-1))(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return { url: `http://127.0.0.1:${port}/stream`, requests };
}

const until = async (ok) => {
  for (let i = 0; i < 200 && !ok(); i++) await new Promise((r) => setTimeout(r, 10));
  expect(ok()).toBe(true);
};

test('read from a server: events across writes; a refusal, an end and a lost stream are errors, each followed by a new connection', async () => {
  const big = JSON.stringify({ stars: Array.from({ length: 3000 }, (_, i) => ({ hip: i, mag: i / 1000 })) });
  const { url, requests } = await serve([
    (res) => res.writeHead(503).end('starting'),
    (res) => {
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write(`event: sky\ndata: ${big.slice(0, 1000)}`);
      setTimeout(() => res.end(`${big.slice(1000)}\n\n:\n\nevent: sky\ndata: {"n":2}\n\n`), 20);
    },
    (res) => {
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.write('event: sky\ndata: {"n":3}\n\n');
      setTimeout(() => res.destroy(), 20);
    },
    (res) => res.writeHead(200, { 'content-type': 'text/event-stream' }),
  ]);
  const seen = [];
  const close = read_event_stream(
    url,
    (type, data) => seen.push(data.length > 100 ? JSON.parse(data).stars.length : data),
    () => seen.push('error'),
    { retry_ms: 10 },
  );
  await until(() => requests.length === 4);
  close();
  expect(seen).toEqual(['error', 3000, '{"n":2}', 'error', '{"n":3}', 'error']);
  expect(requests.every((accept) => accept === 'text/event-stream')).toBe(true);
});

test('a closed stream neither reports nor connects again', async () => {
  const { url, requests } = await serve([(res) => res.writeHead(503).end()]);
  let errors = 0;
  const close = read_event_stream(
    url,
    () => {},
    () => errors++,
    { retry_ms: 30 },
  );
  await until(() => errors === 1);
  close();
  await new Promise((r) => setTimeout(r, 100));
  expect([errors, requests.length]).toEqual([1, 1]);
});
