#!/usr/bin/env node
// Render time of the page's 3-second sky updates in headless Chromium.
//
//   node bench/page_render.mjs [--url http://127.0.0.1:13742/] [--updates 20]
//                              [--breakdown] [--trace-out trace.json]
//
// Needs a running orvane-server (e2e/run.sh --bench starts one with the shipped
// catalogue). The page marks each "sky" event and measures, after the framework has
// applied it, "sky-render" (parse + reconcile of every list) and "sky-frame" (up to
// the end of the frame that shows it: style, layout and paint included).
// On a loaded machine wall times include waiting for a core, so the script also
// reports the renderer main thread's CPU time per update, read from a Chromium trace
// (the page is idle between updates, so that is the cost of one update). Work moved
// off the main thread still costs CPU, so worker threads are reported beside it.
// --breakdown lists where the main thread's time went (self time per trace event).
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { launch_browser } from '../e2e/browser.mjs';

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
}

const url = arg('url', 'http://127.0.0.1:13742/');
const updates = Number(arg('updates', 20));
const breakdown = process.argv.includes('--breakdown');
const trace_out = arg('trace-out', null);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

// Self thread time per event name on one thread: each complete event's thread time less
// that of the events nested directly inside it.
function self_times(events, thread) {
  const xs = events
    .filter((e) => e.ph === 'X' && e.pid === thread?.pid && e.tid === thread?.tid && e.tdur !== undefined)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const totals = new Map();
  const stack = [];
  const close_until = (ts) => {
    while (stack.length && stack.at(-1).end <= ts) stack.pop();
  };
  for (const e of xs) {
    close_until(e.ts);
    const parent = stack.at(-1);
    if (parent) totals.set(parent.e.name, (totals.get(parent.e.name) ?? 0) - e.tdur / 1000);
    totals.set(e.name, (totals.get(e.name) ?? 0) + e.tdur / 1000);
    stack.push({ e, end: e.ts + (e.dur ?? 0) });
  }
  return [...totals].sort((a, b) => b[1] - a[1]);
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
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (d) => events.push(...d.value));
  const traced = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  // Polling the page is itself work on its main thread: sleep through the expected
  // updates first, then look once a second.
  await new Promise((r) => setTimeout(r, updates * 3000));
  await page.waitForFunction((n) => window.__sky_measures['sky-frame'].length >= n, updates + 1, { timeout: 3 * 3000 + 10000, polling: 1000 });
  await cdp.send('Tracing.end');
  await traced;
  const m = await page.evaluate(() => window.__sky_measures);
  if (trace_out) writeFileSync(trace_out, JSON.stringify({ traceEvents: events }));
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const thread_cpu_ms = (pid, tid) =>
    events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && e.pid === pid && e.tid === tid).reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000;
  const cpu_ms = thread_cpu_ms(main?.pid, main?.tid);
  const workers = events.filter((e) => e.name === 'thread_name' && e.pid === main?.pid && /DedicatedWorker/.test(e.args?.name ?? ''));
  const worker_ms = workers.reduce((sum, w) => sum + thread_cpu_ms(w.pid, w.tid), 0);
  const counts = await page.locator('[data-testid="counts-line"]').textContent();
  const stars = await page.locator('svg.skymap .stars circle').count();
  const report = (name) => {
    const xs = m[name].slice(1, updates + 1);
    return `${name}: median ${median(xs).toFixed(2)} ms, p90 ${quantile(xs, 0.9).toFixed(2)} ms, max ${Math.max(...xs).toFixed(2)} ms (first update ${m[name][0].toFixed(2)} ms)`;
  };
  console.log(`page ${url}, ${updates} updates, ${stars} star marks (${counts.trim()}); load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
  console.log(report('sky-render'));
  console.log(report('sky-frame'));
  console.log(`renderer main thread CPU: ${(cpu_ms / updates).toFixed(2)} ms per update (${updates} updates traced)`);
  console.log(`web worker CPU: ${(worker_ms / updates).toFixed(2)} ms per update (${workers.length} worker threads: reading and parsing the stream)`);
  if (breakdown) {
    for (const [name, ms] of self_times(events, main).slice(0, 15)) console.log(`  ${name.padEnd(32)} ${(ms / updates).toFixed(2)} ms per update`);
  }
} finally {
  await browser.close();
}
