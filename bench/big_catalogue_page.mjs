// The page with a big catalogue, in Chromium: the longest main-thread task while the lists of
// Tonight (every pass, 200 rows) and Transits (the watched satellites, then all of them) arrive
// and are drawn. Run by bench/big_catalogue.sh --page against a server it started.
//
//   node bench/big_catalogue_page.mjs --base http://127.0.0.1:13742
//
// Prints each figure and whether it stays under 50 ms; exit 1 when one does not.
import { readFileSync } from "node:fs";
import { launch_browser } from "../e2e/browser.mjs";

const args = process.argv.slice(2);
const base = args.includes("--base")
  ? args[args.indexOf("--base") + 1]
  : "http://127.0.0.1:13742";
const GOAL_MS = 50;
// The server's log (with debug lines): where a search stopped because the page let it go shows.
const log_path = args.includes("--log")
  ? args[args.indexOf("--log") + 1]
  : null;

const browser = await launch_browser();
let failed = false;
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.addInitScript(() => {
    window.__long_tasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries())
        window.__long_tasks.push({ start: e.startTime, ms: e.duration });
    }).observe({ type: "longtask", buffered: true });
  });
  await page.goto(base);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.getByTestId("counts-line").waitFor({ timeout: 60000 });
  await page.waitForTimeout(4000); // the first snapshots of the sky
  const at_start = await page.evaluate(() => window.__long_tasks);
  console.log(
    `page: while it loaded and drew the first skies, ${at_start.length} tasks over 50 ms, the longest ${Math.max(0, ...at_start.map((e) => e.ms)).toFixed(0)} ms (for reference: the observer sees them)`,
  );
  const now = () => page.evaluate(() => performance.now());
  const longest = async (from) => {
    const tasks = await page.evaluate(
      (t) => window.__long_tasks.filter((e) => e.start >= t),
      from,
    );
    return tasks.reduce((m, e) => Math.max(m, e.ms), 0);
  };
  const report = async (what, from, done_ms) => {
    const ms = await longest(from);
    const ok = ms <= GOAL_MS;
    failed ||= !ok;
    console.log(
      `page: ${what}: shown after ${(done_ms - from).toFixed(0)} ms, longest main-thread task ${ms.toFixed(0)} ms (${ok ? "met" : "MISSED"}: <= ${GOAL_MS} ms)`,
    );
  };

  let from = await now();
  await page.getByRole("tab", { name: "Tonight" }).click();
  await page.getByRole("button", { name: "all", exact: true }).click();
  await page.waitForFunction(
    () =>
      document.querySelector(
        '[data-testid="tonight-cut"], [data-testid="tonight-empty"]',
      ) !== null ||
      document.querySelectorAll('[data-testid="tonight-view"] .pass').length >=
        150,
    null,
    { timeout: 120000, polling: 50 },
  );
  const shown = await now();
  await page.waitForTimeout(500);
  await report(
    `Tonight, every pass (${await page.locator('[data-testid="tonight-view"] .pass').count()} rows)`,
    from,
    shown,
  );

  from = await now();
  await page.getByRole("tab", { name: "Transits" }).click();
  await page.getByTestId("transit-scope").waitFor({ timeout: 120000 });
  await page.waitForTimeout(500);
  await report(
    `Transits, the watched satellites (${await page.getByTestId("transit-event").count()} events)`,
    from,
    await now(),
  );
  // How it looks, at the two window sizes the page is checked at (PAGE_SHOTS: a folder).
  if (process.env.PAGE_SHOTS) {
    for (const [width, height] of [
      [1400, 900],
      [1024, 700],
    ]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({
        path: `${process.env.PAGE_SHOTS}/transits_watched_${width}x${height}.png`,
      });
    }
    await page.setViewportSize({ width: 1400, height: 900 });
  }

  from = await now();
  await page.getByRole("button", { name: /search all/ }).click();
  await page.getByTestId("transits-cut").waitFor({ timeout: 300000 });
  await page.waitForTimeout(500);
  await report(
    `Transits, every satellite (${await page.getByTestId("transit-event").count()} events)`,
    from,
    await now(),
  );
  await page.screenshot({
    path: process.env.PAGE_SHOT ?? "/tmp/big_catalogue_transits.png",
  });

  if (log_path) {
    // "stop" on a search of every satellite: the browser closes the request, the server stops.
    const left_before = () =>
      readFileSync(log_path, "utf8")
        .split("\n")
        .filter(
          (l) =>
            l.includes("client left before the answer") &&
            l.includes("/api/v1/transits"),
        ).length;
    await page.getByRole("button", { name: "only the watched ones" }).click();
    await page.getByRole("button", { name: /search all/ }).waitFor();
    await page.waitForFunction(
      () =>
        !document.querySelector('[data-testid="transit-scope"] button')
          ?.disabled,
      null,
      {
        timeout: 60000,
      },
    );
    const before = left_before();
    await page.getByRole("button", { name: /search all/ }).click();
    await page.waitForTimeout(1000);
    const stopped_at = Date.now();
    await page.getByRole("button", { name: "stop" }).click();
    let seen = false;
    while (!seen && Date.now() - stopped_at < 5000) {
      seen = left_before() > before;
      if (!seen) await page.waitForTimeout(20);
    }
    failed ||= !seen;
    console.log(
      `page: "stop" on the search of every satellite: ${seen ? `the server stopped it within ${Date.now() - stopped_at} ms` : "the server did not see the page let it go (MISSED)"}`,
    );
  }

  // Typing a place while the search of every satellite runs and its list arrives: each
  // keystroke's time to the next frame, and the longest task meanwhile (goal: 100 ms).
  await page.getByRole("button", { name: /search all/ }).click();
  await page.getByRole("heading", { name: /Observer Location/ }).click();
  const field = page.getByPlaceholder("e.g. Lyon");
  await field.waitFor();
  await page.evaluate(() => {
    window.__keys = [];
    document.addEventListener(
      "keydown",
      (e) => {
        const down = performance.now();
        requestAnimationFrame(() =>
          setTimeout(() =>
            window.__keys.push({ key: e.key, ms: performance.now() - down }),
          ),
        );
      },
      true,
    );
  });
  from = await now();
  await field.click();
  await page.keyboard.type("london", { delay: 120 });
  await page
    .getByRole("option", { name: /^London, / })
    .first()
    .waitFor({ timeout: 30000 });
  const typed = await now();
  await page.getByTestId("transits-cut").waitFor({ timeout: 300000 });
  const keys = await page.evaluate(() => window.__keys);
  const slowest = Math.max(...keys.map((k) => k.ms));
  const ok = slowest <= 100;
  failed ||= !ok;
  console.log(
    `page: typing "london" while every satellite is searched: the slowest of ${keys.length} keystrokes reached the screen in ${slowest.toFixed(0)} ms, London offered after ${(typed - from).toFixed(0)} ms, longest main-thread task ${(await longest(from)).toFixed(0)} ms (${ok ? "met" : "MISSED"}: <= 100 ms a keystroke)`,
  );
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
