#!/usr/bin/env node
// Render time of the page's 3-second sky updates in headless Chromium.
//
//   node bench/page_render.mjs [--url http://127.0.0.1:13742/] [--updates 20]
//                              [--breakdown] [--trace-out trace.json]
//                              [--observer NAME,LAT,LON]
//
// Needs a running orvane-server (e2e/run.sh --bench starts one with the shipped
// catalogue). The page marks each "sky" event and measures, after the framework has
// applied it, "sky-render" (parse + reconcile of every list) and "sky-frame" (up to
// the end of the frame that shows it: style, layout and paint included).
// On a loaded machine wall times include waiting for a core, so the script also
// reports the renderer main thread's CPU time per update, read from a Chromium trace
// (the page is idle between updates, so that is the cost of one update). Work moved
// off the main thread still costs CPU, so worker threads are reported beside it.
// --breakdown lists where the main thread's time went (self time per trace event), for the
// bare pages of --floor too.
// --floor then measures, in the same browser, a bare page that draws only the same star
// circles in one SVG and moves as many of them per update as the page did, fed by a worker
// that parses an event of the same size: what the browser itself needs for such an
// update, with none of the page's own work.
// The sky drawn depends on the hour at the observer (by day the stars are drawn transparent):
// --observer first moves the server's observer (PUT /api/v1/observer), e.g. to where it is
// night at the time of the run.
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { launch_browser } from '../e2e/browser.mjs';
import { self_times, trace_updates } from './page_trace.mjs';

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

const url = arg('url', 'http://127.0.0.1:13742/');
const updates = Number(arg('updates', 20));
const breakdown = process.argv.includes('--breakdown');
const trace_out = arg('trace-out', null);
const floor = process.argv.includes('--floor');
const observer = arg('observer', null);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

// The bare page of --floor: `marks` ([cx, cy, r, opacity]) as circles in one SVG of the
// map's size, 10 satellite-like marks that move at every update, and `moved` star circles
// moved by a unit (there and back) at every update, taken in turn.
const floor_page = (marks, moved) => `<!doctype html><html><body style="margin:0;background:#0b0d17">
<svg viewBox="0 0 720 720" style="display:block;width:100%;max-width:720px">
<circle cx="360" cy="360" r="340" fill="#05060d"/><circle cx="360" cy="360" r="320" fill="#0a0f1e" stroke="#3a4560" stroke-width="1.5"/>
<g fill="#f6f7ff" style="pointer-events:none"></g><g fill="#6ad1ff"></g></svg>
<script>
const NS = 'http://www.w3.org/2000/svg';
const [stars_g, sats_g] = document.querySelectorAll('g');
const stars = ${JSON.stringify(marks)}.map(([cx, cy, r, o]) => {
  const c = document.createElementNS(NS, 'circle');
  c.setAttribute('cx', cx); c.setAttribute('cy', cy); c.setAttribute('r', r); c.setAttribute('fill-opacity', o);
  stars_g.append(c);
  return { c, cx: +cx, cy: +cy };
});
const sats = Array.from({ length: 10 }, () => sats_g.appendChild(document.createElementNS(NS, 'circle')));
sats.forEach((c) => c.setAttribute('r', 2.5));
window.frames = [];
let k = 0;
let next = 0;
const worker = new Worker(URL.createObjectURL(new Blob([\`
  let text = '';
  onmessage = (e) => { text = e.data; };
  setInterval(() => {
    const arrival = performance.timeOrigin + performance.now();
    const n = JSON.parse(text).stars.length;
    postMessage({ arrival, n });
  }, 3000);\`], { type: 'text/javascript' })));
window.feed = (text) => worker.postMessage(text);
worker.onmessage = (e) => {
  k++;
  sats.forEach((c, i) => { c.setAttribute('cx', 100 + i * 50 + k % 40); c.setAttribute('cy', 200 + k % 30); });
  const d = k % 2;
  for (let j = 0; j < ${moved} && stars.length; j++) {
    const s = stars[next++ % stars.length];
    s.c.setAttribute('cx', (s.cx + d).toFixed(1));
    s.c.setAttribute('cy', (s.cy + d).toFixed(1));
  }
  requestAnimationFrame(() => setTimeout(() => window.frames.push(performance.timeOrigin + performance.now() - e.data.arrival)));
};
</script></body></html>`;

if (observer) {
  const [name, lat, lon] = observer.split(',');
  const body = JSON.stringify({ name, latitude_deg: Number(lat), longitude_deg: Number(lon), elevation_m: 0 });
  const answer = await fetch(new URL('/api/v1/observer', url), { method: 'PUT', headers: { 'content-type': 'application/json' }, body });
  if (!answer.ok) throw new Error(`PUT /api/v1/observer: ${answer.status} ${await answer.text()}`);
  // The stream's next event may still be of the old place; one period later every event is
  // of the new one (else the page's second update would move every star).
  await new Promise((r) => setTimeout(r, 4000));
}

const browser = await launch_browser();

try {
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    window.__sky_measures = { 'sky-render': [], 'sky-frame': [] };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__sky_measures[e.name]?.push(e.duration);
    }).observe({ type: 'measure', buffered: true });
  });
  await page.goto(url);
  // The first event builds every mark from nothing; it is reported apart.
  await page.waitForFunction(() => window.__sky_measures['sky-frame'].length >= 1, null, { timeout: 20000, polling: 200 });
  const traced = await trace_updates(page, updates, () =>
    page.waitForFunction((n) => window.__sky_measures['sky-frame'].length >= n, updates + 1, { timeout: 3 * 3000 + 10000, polling: 1000 }),
  );
  const m = await page.evaluate(() => window.__sky_measures);
  const { events, main } = traced;
  if (trace_out) writeFileSync(trace_out, JSON.stringify({ traceEvents: events }));
  const counts = await page.locator('[data-testid="counts-line"]').textContent();
  const stars = await page.locator('svg.skymap .stars circle').count();
  const report = (name) => {
    const xs = m[name].slice(1, updates + 1);
    return `${name}: median ${median(xs).toFixed(2)} ms, p90 ${quantile(xs, 0.9).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms (first update ${m[name][0].toFixed(2)} ms)`;
  };
  console.log(
    `page ${url}, ${updates} updates, ${stars} star marks (${counts.trim()}), sky ${await page.locator('svg.skymap').getAttribute('data-sky')}; load average ${loadavg()
      .map((x) => x.toFixed(2))
      .join(' ')}`,
  );
  console.log(report('sky-render'));
  console.log(report('sky-frame'));
  console.log(`renderer main thread CPU: ${traced.main_ms.toFixed(2)} ms per update (${updates} updates traced)`);
  console.log(`web worker CPU: ${traced.worker_ms.toFixed(2)} ms per update (${traced.workers} worker threads: reading and parsing the stream)`);
  if (breakdown) {
    for (const [name, ms] of self_times(events, main).slice(0, 15)) console.log(`  ${name.padEnd(32)} ${(ms / updates).toFixed(2)} ms per update`);
  }
  if (floor) {
    // How many star marks the page moves per update: the median of the next three.
    const moved = await page.evaluate(async () => {
      const stars = document.querySelector('svg.skymap .stars');
      const counts = [];
      let seen = new Set();
      const watch = new MutationObserver((records) => {
        for (const r of records) seen.add(r.target);
      });
      watch.observe(stars, {
        subtree: true,
        attributes: true,
        attributeFilter: ['cx', 'cy'],
      });
      const start = window.__sky_measures['sky-frame'].length;
      for (let n = 1; n <= 3; n++) {
        while (window.__sky_measures['sky-frame'].length < start + n) await new Promise((r) => setTimeout(r, 200));
        counts.push(seen.size);
        seen = new Set();
      }
      watch.disconnect();
      return counts.sort((a, b) => a - b)[1];
    });
    const marks = await page.$$eval('svg.skymap .stars circle', (cs) => cs.map((c) => ['cx', 'cy', 'r', 'fill-opacity'].map((a) => c.getAttribute(a))));
    const text = await (await fetch(new URL('/api/v1/sky', url))).text();
    await page.close();
    for (const n of [0, moved]) {
      const bare = await browser.context.newPage();
      await bare.setContent(floor_page(marks, n));
      await bare.evaluate((t) => window.feed(t), text);
      await new Promise((r) => setTimeout(r, 3500));
      const before = await bare.evaluate(() => window.frames.length);
      const t = await trace_updates(bare, updates, () =>
        bare.waitForFunction((want) => window.frames.length >= want, before + updates, { timeout: 3 * 3000 + 10000, polling: 1000 }),
      );
      const frames = (await bare.evaluate(() => window.frames)).slice(before, before + updates);
      console.log(
        `bare SVG of ${marks.length} star circles, ${n} moved per update: frame median ${median(frames).toFixed(2)} ms, p90 ${quantile(frames, 0.9).toFixed(2)} ms; main thread CPU ${t.main_ms.toFixed(2)} ms per update`,
      );
      if (breakdown) {
        for (const [name, ms] of self_times(t.events, t.main).slice(0, 15)) console.log(`  ${name.padEnd(32)} ${(ms / updates).toFixed(2)} ms per update`);
      }
      await bare.close();
    }
  }
} finally {
  await browser.close();
}
