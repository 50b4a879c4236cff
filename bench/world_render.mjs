#!/usr/bin/env node
// The world map's 3-second updates in headless Chromium, beside the sky's.
//
//   node bench/world_render.mjs [--url http://127.0.0.1:13742/] [--updates 20] [--breakdown]
//
// Needs a running orvane-server; `E2E_FIXTURE_EXTRA=1990 e2e/run.sh --bench-world` starts
// one fed by the element-service fixture with some 2,000 satellites. The goal: with 2,000
// satellites a world update (the sub-point table's arrival to the end of the frame that
// shows it) costs at most 16 ms of script and rendering, and with the sky shown the world
// costs nothing (no request of its own, no element of its own).
//
// Reported: "world-frame" (arrival of the parsed table to the end of its frame, marked by the
// page: the world's own update, script, style, layout and paint) and "world-render" (to the DOM
// being current); and the renderer main thread's CPU per 3 s from a trace, first with the
// world shown (everything the page does then, the hidden sky map's script and the table's
// parsing included), then with the sky shown. The hidden sky map is neither laid out nor
// painted, so the difference of the two is what switching costs, not the world's own update.
// On a loaded machine wall times include waiting for a core.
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
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const browser = await launch_browser();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.addInitScript(() => {
    window.__world = { 'world-render': [], 'world-frame': [], 'sky-frame': [] };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__world[e.name]?.push(e.duration);
    }).observe({ type: 'measure', buffered: true });
  });
  let table_requests = 0;
  page.on('request', (r) => {
    if (r.url().includes('/api/v1/subpoints')) table_requests++;
  });
  await page.goto(url);
  await page.evaluate(() => localStorage.setItem('orvane.map', 'world'));
  await page.reload();
  // The first table draws every dot from nothing; it is left out of the figures.
  await page.waitForFunction(() => window.__world['world-frame'].length >= 1, null, { timeout: 30000, polling: 200 });
  const dots = Number(await page.getByTestId('world-dots').getAttribute('data-count'));
  const world = await trace_updates(page, updates, () =>
    page.waitForFunction((n) => window.__world['world-frame'].length >= n, updates + 1, { timeout: 3 * 3000 + 10000, polling: 1000 }),
  );
  const m = await page.evaluate(() => window.__world);
  const report = (name) => {
    const xs = m[name].slice(1, updates + 1);
    return `${name}: median ${median(xs).toFixed(2)} ms, p90 ${quantile(xs, 0.9).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms (first ${m[name][0].toFixed(2)} ms)`;
  };

  // The sky in its place: the world's element is gone, and no table is asked for.
  await page.getByRole('button', { name: 'Sky', exact: true }).click();
  await sleep(3500);
  const asked_before = table_requests;
  const frames_before = await page.evaluate(() => window.__world['sky-frame'].length);
  const sky = await trace_updates(page, updates, () =>
    page.waitForFunction((n) => window.__world['sky-frame'].length >= n, frames_before + updates, { timeout: 3 * 3000 + 10000, polling: 1000 }),
  );
  const asked_with_sky = table_requests - asked_before;
  const world_nodes = await page.getByTestId('world-map').count();

  console.log(
    `page ${url}, ${updates} updates, ${dots} satellite dots; load average ${loadavg()
      .map((x) => x.toFixed(2))
      .join(' ')}`,
  );
  console.log(report('world-render'));
  console.log(report('world-frame'));
  console.log(`renderer main thread CPU, world shown: ${world.main_ms.toFixed(2)} ms per 3 s (goal <= 16)`);
  if (breakdown) {
    for (const [name, ms] of self_times(world.events, world.main).slice(0, 12)) console.log(`  ${name.padEnd(32)} ${(ms / updates).toFixed(2)} ms per update`);
  }
  console.log(`renderer main thread CPU, sky shown:   ${sky.main_ms.toFixed(2)} ms per 3 s`);
  if (breakdown) {
    for (const [name, ms] of self_times(sky.events, sky.main).slice(0, 12)) console.log(`  ${name.padEnd(32)} ${(ms / updates).toFixed(2)} ms per update`);
  }
  console.log(`with the sky shown: ${asked_with_sky} sub-point requests, ${world_nodes} world elements (goal: 0 and 0)`);
} finally {
  await browser.close();
}
