// "Add to calendar" in Chromium against the real orvane-server fed by the element-service
// fixture: a pass row of the pass panel, Tonight's list and a transit each download a calendar
// file, which a calendar parser (app/tests/ics_check.py, over Python's icalendar) reads, with
// the passes the view shows (one for a row).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch_browser } from "./browser.mjs";
import { api, elements_arrived, open_fresh } from "./server.mjs";

const OUT = process.env.E2E_OUTPUT ?? "test-output";
const CHECK = join(
  dirname(fileURLToPath(import.meta.url)),
  "..",
  "app",
  "tests",
  "ics_check.py",
);

/** The download a click on `link` starts, saved under test-output and read by the parser. */
async function download(page, link, name) {
  const started = page.waitForEvent("download");
  await link.click();
  const file = await started;
  const path = join(OUT, name);
  await file.saveAs(path);
  // Debian's python3-icalendar lives beside the system's own interpreter.
  const said = execFileSync("/usr/bin/python3", [CHECK, path], {
    encoding: "utf8",
  });
  return { suggested: file.suggestedFilename(), calendar: JSON.parse(said) };
}

let browser;
before(async () => {
  browser = await launch_browser();
  await elements_arrived();
});
after(async () => {
  await browser?.close();
});

async function open_page() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.setViewportSize({ width: 1400, height: 900 });
  await open_fresh(page);
  return { page, errors };
}

test(
  "a pass row, Tonight's list and a transit each download a calendar file that parses",
  { timeout: 180000 },
  async () => {
    const { page, errors } = await open_page();

    // One satellite: the first row's pass, alone.
    const row_link = page
      .getByRole("link", { name: /^Add to calendar: ISS \(ZARYA\), / })
      .first();
    await row_link.waitFor({ timeout: 30000 });
    await page.screenshot({ path: join(OUT, "calendar-pass-rows.png") });
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.screenshot({ path: join(OUT, "calendar-pass-rows-1024.png") });
    await page.setViewportSize({ width: 1400, height: 900 });
    const one = await download(page, row_link, "calendar-pass.ics");
    assert.equal(one.suggested, "iss-zarya-passes.ics");
    assert.equal(one.calendar.events.length, 1);
    assert.match(one.calendar.events[0].summary, /^ISS \(ZARYA\) /);

    // Tonight: every pass the list shows.
    await page.getByRole("tab", { name: "Tonight" }).click();
    await page.getByRole("button", { name: "all" }).click();
    const list_link = page.getByRole("link", {
      name: "Add to calendar: every pass of this list",
    });
    await list_link.waitFor({ timeout: 60000 });
    const rows = await page
      .getByTestId("tonight-view")
      .locator(".pass .when")
      .allTextContents();
    await page.screenshot({ path: join(OUT, "calendar-tonight.png") });
    const tonight = await download(page, list_link, "calendar-tonight.ics");
    // The same passes, searched a moment later: one that ended meanwhile may be gone (and
    // passes under way tie at their start, so their order is not compared).
    const names = tonight.calendar.events.map((e) =>
      e.summary.replace(/ visible.*$/, ""),
    );
    assert.ok(
      names.length === rows.length || names.length === rows.length - 1,
      `${names.length} events for ${rows.length} rows`,
    );
    const left = [...rows];
    for (const name of names) {
      const at = left.indexOf(name);
      assert.ok(at >= 0, `${name} is no row of ${rows.join(", ")}`);
      left.splice(at, 1);
    }

    // Transits: one event of the list.
    await page.getByRole("tab", { name: "Transits" }).click();
    await page.getByRole("button", { name: "100 km" }).click();
    const transit_link = page
      .getByTestId("transit-event")
      .first()
      .getByRole("link", { name: /^Add to calendar: / });
    await transit_link.waitFor({ timeout: 90000 });
    await page.screenshot({ path: join(OUT, "calendar-transits.png") });
    const transit = await download(page, transit_link, "calendar-transit.ics");
    assert.equal(transit.calendar.events.length, 1);
    assert.match(
      transit.calendar.events[0].summary,
      / crosses the (Sun|Moon) /,
    );
    assert.deepEqual(errors, []);
    await page.close();
  },
);
