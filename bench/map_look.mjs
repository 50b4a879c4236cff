#!/usr/bin/env node
// Does the map still look the same? Draws one fixed snapshot with two builds of the page
// in headless Chromium, screenshots the map (svg.skymap) of each and counts the pixels
// that differ.
//
//   node bench/map_look.mjs --before-rev REV [--after-rev REV | --after DIR]
//                           [--snapshot sky.json | --url http://127.0.0.1:13742/]
//                           [--max-percent 0.5] [--out test-output]
//   node bench/map_look.mjs --before DIR --after DIR ...
//
// A revision is built into a scratch directory (git archive of frontend/, this checkout's
// node_modules, vite build); DIR is an already built page (build/bin/static). Without
// --snapshot the snapshot is read once from GET /api/v1/sky of a running server and saved
// beside the screenshots, so the run can be repeated with the very same sky.
// Each build is served by a small local server on an ephemeral port that answers the
// page's requests from the snapshot: one "sky" event on the stream, then silence.
// Exit status 1 when more than --max-percent of the map's pixels differ.
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch_browser } from '../e2e/browser.mjs';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

const out_dir = resolve(arg('out', join(ROOT, 'test-output')));
const max_percent = Number(arg('max-percent', 0.5));
mkdirSync(out_dir, { recursive: true });
const scratch = mkdtempSync(join(tmpdir(), 'orvane-look-'));

function build_revision(rev, name) {
  const src = join(scratch, name);
  mkdirSync(src);
  execFileSync('sh', ['-c', `git -C "$1" archive "$2" frontend | tar -x -C "$3"`, 'sh', ROOT, rev, src]);
  symlinkSync(join(ROOT, 'frontend', 'node_modules'), join(src, 'frontend', 'node_modules'));
  const dist = join(src, 'dist');
  execFileSync(join(ROOT, 'frontend', 'node_modules', '.bin', 'vite'), ['build', '--logLevel', 'warn', '--outDir', dist], {
    cwd: join(src, 'frontend'),
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  return dist;
}

function page_dir(side) {
  const dir = arg(side, null);
  if (dir) return resolve(dir);
  const rev = arg(`${side}-rev`, null);
  if (!rev) throw new Error(`give --${side} DIR or --${side}-rev REV`);
  return build_revision(rev, side);
}

async function read_snapshot() {
  const file = arg('snapshot', null);
  if (file) return readFileSync(file, 'utf8');
  const url = new URL('/api/v1/sky', arg('url', 'http://127.0.0.1:13742/'));
  const response = await fetch(url);
  if (!response.ok) throw new Error(`GET ${url}: ${response.status}`);
  const text = await response.text();
  writeFileSync(join(out_dir, 'map-look-snapshot.json'), text);
  return text;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml' };

/** The page's files from dir, the API from the one snapshot. */
function serve(dir, snapshot_text) {
  const snapshot = JSON.parse(snapshot_text);
  const streams = new Set();
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const json = (status, body) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(typeof body === 'string' ? body : JSON.stringify(body));
    };
    if (path === '/api/v1/sky/stream') {
      res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      res.write(`event: sky\ndata: ${JSON.stringify(snapshot)}\n\n`);
      streams.add(res);
      req.on('close', () => streams.delete(res));
      return;
    }
    if (path === '/api/v1/sky') return json(200, snapshot_text);
    if (path === '/api/v1/observer') return json(200, snapshot.observer);
    if (path === '/api/v1/health') return json(200, { status: 'ok', version: 'look' });
    if (path.startsWith('/api/')) return json(404, { error: 'not found' });
    const file = resolve(dir, '.' + (path.endsWith('/') ? path + 'index.html' : path));
    if (!file.startsWith(dir + sep) || !existsSync(file)) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => {
          for (const s of streams) s.destroy();
          return new Promise((done) => server.close(done));
        },
      }),
    ),
  );
}

async function shoot(browser, dir, snapshot_text, name) {
  const site = await serve(dir, snapshot_text);
  const page = await browser.context.newPage();
  try {
    await page.goto(site.url);
    const stars = JSON.parse(snapshot_text).stars?.length ?? 0;
    await page.getByTestId('counts-line').filter({ hasText: `${stars} stars up` }).waitFor({ timeout: 20000 });
    // Two frames after the data arrived, every mark is on screen.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.waitForTimeout(300);
    const file = join(out_dir, `map-look-${name}.png`);
    await page.locator('svg.skymap').screenshot({ path: file });
    return file;
  } finally {
    await page.close();
    await site.close();
  }
}

/** Pixels whose colour differs at all, counted in the browser (no image library needed). */
async function differing_pixels(browser, a, b) {
  const page = await browser.context.newPage();
  try {
    const url = (f) => `data:image/png;base64,${readFileSync(f).toString('base64')}`;
    return await page.evaluate(
      async ([ua, ub]) => {
        const pixels = async (u) => {
          const img = new Image();
          img.src = u;
          await img.decode();
          const c = new OffscreenCanvas(img.width, img.height);
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0);
          return { w: img.width, h: img.height, d: g.getImageData(0, 0, img.width, img.height).data };
        };
        const [pa, pb] = [await pixels(ua), await pixels(ub)];
        if (pa.w !== pb.w || pa.h !== pb.h) return { size_a: [pa.w, pa.h], size_b: [pb.w, pb.h] };
        let differ = 0;
        for (let i = 0; i < pa.d.length; i += 4) {
          if (pa.d[i] !== pb.d[i] || pa.d[i + 1] !== pb.d[i + 1] || pa.d[i + 2] !== pb.d[i + 2] || pa.d[i + 3] !== pb.d[i + 3]) differ++;
        }
        return { differ, total: pa.w * pa.h, size: [pa.w, pa.h] };
      },
      [url(a), url(b)],
    );
  } finally {
    await page.close();
  }
}

let status = 0;
const browser = await launch_browser();
try {
  const snapshot_text = await read_snapshot();
  const before = await shoot(browser, page_dir('before'), snapshot_text, 'before');
  const after = await shoot(browser, page_dir('after'), snapshot_text, 'after');
  const r = await differing_pixels(browser, before, after);
  if (r.differ === undefined) {
    console.log(`map screenshots differ in size: ${r.size_a} against ${r.size_b}`);
    status = 1;
  } else {
    const percent = (100 * r.differ) / r.total;
    console.log(`map ${r.size[0]}x${r.size[1]}: ${r.differ} of ${r.total} pixels differ (${percent.toFixed(3)}%, limit ${max_percent}%)`);
    console.log(`screenshots: ${before} ${after}`);
    if (percent > max_percent) status = 1;
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(status);
