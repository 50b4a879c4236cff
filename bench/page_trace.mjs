// A Chromium trace of a page over some of its 3-s updates, shared by the page benchmarks
// (page_render.mjs, world_render.mjs): the renderer main thread's and the dedicated workers'
// CPU time per update, read from the trace's RunTask events.

// Traces `updates` 3-s updates of `page` and returns the main thread's and the dedicated
// workers' CPU time per update, and the trace's events.
export async function trace_updates(page, updates, until_done) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (d) => events.push(...d.value));
  const traced = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline',
    transferMode: 'ReportEvents',
  });
  // Polling the page is itself work on its main thread: sleep through the expected
  // updates first, then look once a second.
  await new Promise((r) => setTimeout(r, updates * 3000));
  await until_done();
  await cdp.send('Tracing.end');
  await traced;
  await cdp.detach();
  // The busiest renderer main thread is the page's (an idle one may be listed too).
  const run_tasks = (t) => events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && e.pid === t?.pid && e.tid === t?.tid);
  const thread_cpu_ms = (t) => run_tasks(t).reduce((sum, e) => sum + (e.tdur ?? 0), 0) / 1000;
  const main = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').sort((a, b) => run_tasks(b).length - run_tasks(a).length)[0];
  const workers = events.filter((e) => e.name === 'thread_name' && e.pid === main?.pid && /DedicatedWorker/.test(e.args?.name ?? ''));
  return {
    events,
    main,
    workers: workers.length,
    main_ms: thread_cpu_ms(main) / updates,
    worker_ms: workers.reduce((sum, w) => sum + thread_cpu_ms(w), 0) / updates,
  };
}


// Self thread time per event name on one thread: each complete event's thread time less
// that of the events nested directly inside it.
export function self_times(events, thread) {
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

