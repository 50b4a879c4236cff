// The live stream lost and found again, in Chromium against the real orvane-server
// (started by e2e/run.sh). A pass-through proxy on an ephemeral port stands between the
// page and the server, so the test can cut the stream and refuse it for a while, as a
// backend that stops and comes back would.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, request } from 'node:http';
import { launch_browser } from './browser.mjs';

const BASE = new URL(process.env.ORVANE_URL ?? 'http://127.0.0.1:13742/');
const STREAM = '/api/v1/sky/stream';
const BANNER = 'stream disconnected — reconnecting…';

/** Forwards every request to the server; cut() drops the streams and refuses new ones until mend(). */
function stream_proxy() {
  const open = new Set();
  let refusing = false;
  let stream_requests = 0;
  const server = createServer((req, res) => {
    if (req.url.startsWith(STREAM)) {
      stream_requests++;
      if (refusing) return res.writeHead(503, { 'content-type': 'text/plain' }).end('stopped');
    }
    const upstream = request(
      {
        host: BASE.hostname,
        port: BASE.port,
        path: req.url,
        method: req.method,
        headers: { ...req.headers, host: BASE.host },
      },
      (answer) => {
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      },
    );
    upstream.on('error', () => res.destroy());
    if (req.url.startsWith(STREAM)) {
      open.add(res);
      res.on('close', () => {
        open.delete(res);
        upstream.destroy();
      });
    }
    req.pipe(upstream);
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({
        url: `http://127.0.0.1:${server.address().port}/`,
        requests: () => stream_requests,
        cut() {
          refusing = true;
          for (const res of open) res.destroy();
        },
        mend() {
          refusing = false;
        },
        close: () => {
          for (const res of open) res.destroy();
          server.closeAllConnections();
          return new Promise((done) => server.close(done));
        },
      }),
    ),
  );
}

let browser;
let proxy;
before(async () => {
  browser = await launch_browser();
  proxy = await stream_proxy();
});
after(async () => {
  await browser?.close();
  await proxy?.close();
});

test(
  'a lost stream shows the banner, is opened again every few seconds, and the banner goes with the next snapshot',
  {
    timeout: 60000,
  },
  async () => {
    const page = await browser.context.newPage();
    await page.goto(proxy.url);
    const counts = page.getByTestId('counts-line');
    await counts.filter({ hasText: 'stars up' }).waitFor({ timeout: 20000 });
    await assert.rejects(page.getByText(BANNER).waitFor({ timeout: 500 }));

    proxy.cut();
    const at_cut = proxy.requests();
    await page.getByText(BANNER).waitFor({ timeout: 5000 });
    // The page keeps trying, about every 3 s, and keeps the last sky drawn meanwhile.
    const deadline = Date.now() + 10000;
    while (proxy.requests() < at_cut + 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.ok(proxy.requests() >= at_cut + 2, `stream requested ${proxy.requests() - at_cut} times after the cut`);
    assert.match(await counts.textContent(), /stars up/);
    assert.ok((await page.locator('svg.skymap .stars circle').count()) > 0);

    proxy.mend();
    await page.getByText(BANNER).waitFor({ state: 'detached', timeout: 10000 });
    await page.close();
  },
);
