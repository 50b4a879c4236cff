// How the page looks, in Chromium against the real orvane-server fed by the element-service
// fixture: the sky's colour by the Sun's altitude (London at noon, Paris TX at dawn, with
// Tonight's almanac of that dawn), labels that stay apart at 1024 px, and the Tonight list on
// paper (page.pdf(), read back with poppler's pdftotext and drawn with pdftoppm).
//
// A moment other than now is chosen as a user does, with the time field; Tonight has no such
// field, so for the dawn its two questions carry the same moment as a `utc` query (both
// endpoints take one) and the page's clock is set to it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { launch_browser } from "./browser.mjs";
import { BASE, api } from "./server.mjs";

const OUT = process.env.E2E_OUTPUT ?? "test-output";
const get_json = async (path) => (await fetch(api(path))).json();
const put_json = (path, body) =>
  fetch(api(path), {
    method: "PUT",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
  });
const utc = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");

const LONDON = {
  name: "London, England, GB",
  latitude_deg: 51.50853,
  longitude_deg: -0.12574,
  elevation_m: 25.0,
};
const PARIS_TX = {
  name: "Paris, TX, US",
  latitude_deg: 33.66094,
  longitude_deg: -95.55551,
  elevation_m: 182.0,
};

/** Moves the observer and waits until the stream's snapshots are of the new place. */
async function move_observer(o) {
  const r = await put_json("/api/v1/observer", o);
  assert.equal(r.status, 200, await r.text());
  for (let i = 0; i < 100; i++) {
    const sky = await get_json("/api/v1/sky");
    if (
      sky.observer?.latitude_deg === o.latitude_deg &&
      sky.observer?.longitude_deg === o.longitude_deg
    )
      return;
    await new Promise((res) => setTimeout(res, 200));
  }
  assert.fail(`the snapshots did not move to ${o.name}`);
}

// The default observer's zone: the computer runs on it, so that the wall clock typed into the
// time field names the same moment whether the page shows the computer's zone or the place's.
const ATLANTA_ZONE = "America/New_York";

let observer_before;
const browsers = [];
before(async () => {
  observer_before = await get_json("/api/v1/observer");
  for (let i = 0; i < 100; i++) {
    if ((await get_json("/api/v1/tle/status")).count > 0) break;
    await new Promise((r) => setTimeout(r, 200));
  }
});
after(async () => {
  for (const b of browsers) await b.close();
  await put_json("/api/v1/observer", observer_before);
});

/** A browser whose computer runs on `zone` (and `locale`), and a fresh page in it, nothing remembered. */
async function open_page(zone, { viewport, before_load, locale } = {}) {
  const browser = await launch_browser({ timezone_id: zone, locale });
  browsers.push(browser);
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (viewport) await page.setViewportSize(viewport);
  await page.goto(api("/api/v1/health"));
  await page.evaluate(() => localStorage.clear());
  await before_load?.(page);
  await page.goto(BASE);
  await page.getByTestId("counts-line").waitFor({ timeout: 30000 });
  return { page, errors };
}

/** Shows the sky at `ms` through the time field, in the page's own local time. */
async function show_sky_at(page, ms) {
  const text = await page.evaluate((at) => {
    const d = new Date(at);
    const p = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
  }, ms);
  const answer = page.waitForResponse((r) =>
    r.url().includes("/api/v1/sky/at?"),
  );
  const field = page.getByLabel("date and time (local)");
  await field.fill(text);
  await field.press("Enter");
  const sky = await (await answer).json();
  await page.getByText(/^Sky at /).waitFor();
  return sky;
}

const map_sky = (page) => page.locator("svg.skymap").getAttribute("data-sky");

/** Star marks drawn (not hidden by the light) and all star marks. */
const star_marks = (page) =>
  page.locator("svg.skymap .stars circle").evaluateAll((cs) => ({
    all: cs.length,
    drawn: cs.filter((c) => Number(c.getAttribute("fill-opacity")) > 0).length,
  }));

test(
  "London at noon: the map's sky is day-blue, no star is drawn, the list says why and the counts stay",
  { timeout: 120000 },
  async () => {
    await move_observer(LONDON);
    const { page, errors } = await open_page("Europe/London");
    const noon = new Date();
    noon.setUTCDate(noon.getUTCDate() + 1);
    noon.setUTCHours(12, 0, 0, 0);
    const sky = await show_sky_at(page, noon.getTime());
    const sun = sky.celestials.find((c) => c.body === "Sun");
    assert.ok(
      sun && sun.altitude_deg > 5,
      `the Sun is up at noon: ${sun?.altitude_deg}`,
    );
    await page.waitForFunction(
      () => document.querySelector("svg.skymap")?.dataset.sky === "day",
    );
    const fill = await page
      .locator("svg.skymap .horizon")
      .evaluate((c) => getComputedStyle(c).fill);
    assert.notEqual(fill, "rgb(10, 15, 30)", "the sky is not the night's");
    await page
      .getByTestId("star-note")
      .filter({ hasText: "stars hidden: daylight" })
      .waitFor();
    const marks = await star_marks(page);
    assert.equal(marks.drawn, 0, "no star drawn in daylight");
    assert.ok(marks.all > 1000, `the stars are still there: ${marks.all}`);
    // The header counts what the snapshot lists, as before.
    assert.match(
      await page.getByTestId("counts-line").textContent(),
      new RegExp(`· ${sky.stars.length} stars up`),
    );
    await page.screenshot({ path: join(OUT, "london-daylight.png") });
    assert.deepEqual(errors, []);
  },
);

test(
  "Paris TX at dawn: Tonight's almanac names yesterday's sunset, the map shows nautical twilight with only the brighter stars",
  { timeout: 180000 },
  async () => {
    await move_observer(PARIS_TX);
    // Tomorrow's dawn: the night around 08:00 UTC (02:00 in Paris TX), a quarter of an
    // hour after its nautical dawn.
    const probe = new Date();
    probe.setUTCDate(probe.getUTCDate() + 1);
    probe.setUTCHours(8, 0, 0, 0);
    const night = await get_json(`/api/v1/night?utc=${utc(probe.getTime())}`);
    assert.equal(night.kind, "normal");
    const dawn_ms = Date.parse(night.nautical_dawn_utc) + 15 * 60e3;
    const at = utc(dawn_ms);
    const { page, errors } = await open_page("America/Chicago", {
      before_load: async (p) => {
        await p.clock.install({ time: dawn_ms });
        await p.route(
          (url) =>
            url.pathname === "/api/v1/night" ||
            url.pathname === "/api/v1/sightings",
          (route) => {
            const url = new URL(route.request().url());
            url.searchParams.set("utc", at);
            return route.continue({ url: url.href });
          },
        );
      },
    });
    await page.getByRole("tab", { name: "Tonight" }).click();
    const lines = page.getByTestId("night-lines");
    await lines.waitFor({ timeout: 30000 });
    assert.match(await lines.textContent(), /Sunset yesterday \d/);

    const sky = await show_sky_at(page, dawn_ms);
    assert.ok(
      !sky.celestials.some((c) => c.body === "Sun"),
      "below -2° the snapshot does not list the Sun",
    );
    // The Sun's altitude comes from its own endpoint at the chosen moment.
    await page.waitForFunction(
      () => document.querySelector("svg.skymap")?.dataset.sky === "nautical",
      null,
      { timeout: 30000 },
    );
    await page
      .getByTestId("star-note")
      .filter({
        hasText: "stars fainter than mag 3.5 hidden: nautical twilight",
      })
      .waitFor();
    const marks = await star_marks(page);
    assert.ok(
      marks.drawn > 10 && marks.drawn < marks.all / 4,
      `only the brighter stars are drawn: ${marks.drawn} of ${marks.all}`,
    );
    await page.screenshot({ path: join(OUT, "tonight-dawn-paris-tx.png") });
    assert.deepEqual(errors, []);
  },
);

test(
  "at 1024 px with Mercury beside the Sun, no label covers another or leaves the map",
  { timeout: 180000 },
  async (t) => {
    await move_observer(observer_before);
    // The day within the time field's 30 days when Mercury stands nearest the Sun, both up.
    let best = null;
    for (let d = -29; d <= 29; d++) {
      const day = new Date();
      day.setUTCDate(day.getUTCDate() + d);
      day.setUTCHours(
        Math.round(12 - observer_before.longitude_deg / 15),
        0,
        0,
        0,
      );
      const sky = await get_json(`/api/v1/sky/at?utc=${utc(day.getTime())}`);
      const sun = sky.celestials.find((c) => c.body === "Sun");
      const mercury = sky.celestials.find((c) => c.body === "Mercury");
      if (!sun || !mercury || sun.altitude_deg < 5 || mercury.altitude_deg < 5)
        continue;
      const apart = Math.hypot(
        sun.altitude_deg - mercury.altitude_deg,
        (sun.azimuth_deg - mercury.azimuth_deg) *
          Math.cos((sun.altitude_deg * Math.PI) / 180),
      );
      if (!best || apart < best.apart) best = { apart, ms: day.getTime() };
    }
    if (!best || best.apart > 6) {
      t.skip(
        `Mercury comes no nearer than ${best?.apart.toFixed(1)}° to the Sun within 30 days`,
      );
      return;
    }
    const { page, errors } = await open_page(ATLANTA_ZONE, {
      viewport: { width: 1024, height: 700 },
    });
    await show_sky_at(page, best.ms);
    await page.locator('svg.skymap g.body[data-key="Mercury"]').waitFor();
    const boxes = await page.evaluate(() => {
      const svg = document.querySelector("svg.skymap");
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return {
          name: el.textContent,
          x0: r.left,
          y0: r.top,
          x1: r.right,
          y1: r.bottom,
        };
      };
      return {
        map: box(svg),
        labels: [...svg.querySelectorAll(".bodies text, .satellites text")].map(
          box,
        ),
        chart: [...svg.querySelectorAll("text.compass, text.ring-label")].map(
          box,
        ),
      };
    });
    const names = boxes.labels.map((b) => b.name);
    assert.ok(
      names.includes("Sun") && names.includes("Mercury"),
      names.join(", "),
    );
    // A text's box holds the font's whole line height; two lines a hair apart still read.
    const apart = (a, b, slack = 1) =>
      a.x1 - slack <= b.x0 ||
      b.x1 - slack <= a.x0 ||
      a.y1 - slack <= b.y0 ||
      b.y1 - slack <= a.y0;
    const all = [...boxes.labels, ...boxes.chart];
    for (const [i, a] of boxes.labels.entries()) {
      assert.ok(
        a.x0 >= boxes.map.x0 &&
          a.x1 <= boxes.map.x1 &&
          a.y0 >= boxes.map.y0 &&
          a.y1 <= boxes.map.y1,
        `${a.name} inside the map`,
      );
      for (const b of all.slice(i + 1))
        assert.ok(apart(a, b), `${a.name} / ${b.name}`);
    }
    for (const [i, a] of boxes.chart.entries())
      for (const b of boxes.chart.slice(i + 1))
        assert.ok(apart(a, b), `${a.name} / ${b.name}`);
    await page
      .locator("svg.skymap")
      .screenshot({ path: join(OUT, "labels-mercury-sun-1024.png") });
    assert.deepEqual(errors, []);
  },
);

test(
  "Tonight printed: white paper, every row of the list, no buttons",
  { timeout: 180000 },
  async () => {
    await move_observer(observer_before);
    const { page, errors } = await open_page(ATLANTA_ZONE);
    // Dark palette on screen: the paper must not take it.
    await page.getByRole("button", { name: "Map options" }).click();
    await page.getByRole("switch", { name: /Night mode/ }).click();
    await page.getByRole("tab", { name: "Tonight" }).click();
    const tonight = page.locator("#view-panel-tonight");
    await tonight.getByRole("button", { name: "all", exact: true }).click();
    await page.waitForFunction(
      () => {
        const panel = document.querySelector("#view-panel-tonight");
        return (
          panel?.querySelector(".pass, [data-testid='tonight-empty']") &&
          !panel.querySelector("[role='status'].loading")
        );
      },
      null,
      { timeout: 60000 },
    );
    const rows = await tonight.locator(".pass .when").allTextContents();

    await page.emulateMedia({ media: "print" });
    const paper = await page.evaluate(() => {
      const shown = (el) => el.checkVisibility();
      return {
        background: getComputedStyle(document.body).backgroundColor,
        text: getComputedStyle(document.querySelector("#view-panel-tonight h2"))
          .color,
        // Buttons and download links ("Add to calendar") have no use on paper.
        buttons: [
          ...document.querySelectorAll(
            "button:not(.heading-button), a[download]",
          ),
        ]
          .filter(shown)
          .map((b) => b.textContent.trim() || b.getAttribute("aria-label")),
        map: shown(document.querySelector("svg.skymap")),
        rows_shown: [
          ...document.querySelectorAll("#view-panel-tonight .pass"),
        ].filter(shown).length,
      };
    });
    assert.equal(paper.background, "rgb(255, 255, 255)");
    assert.equal(paper.text, "rgb(0, 0, 0)");
    assert.deepEqual(paper.buttons, []);
    assert.equal(paper.map, false);
    assert.equal(paper.rows_shown, rows.length);

    const pdf = join(OUT, "tonight-print.pdf");
    await page.pdf({ path: pdf, format: "A4", printBackground: true });
    const text = execFileSync("pdftotext", ["-layout", pdf, "-"], {
      encoding: "utf8",
    });
    assert.match(text, /Tonight/);
    for (const name of rows) assert.ok(text.includes(name), `${name} on paper`);
    const lines = await page
      .getByTestId("night-lines")
      .textContent()
      .catch(() => "");
    if (lines.includes("Sunset")) assert.match(text, /Sunset/);
    execFileSync("pdftoppm", [
      "-png",
      "-r",
      "80",
      "-f",
      "1",
      "-l",
      "1",
      "-singlefile",
      pdf,
      join(OUT, "tonight-print"),
    ]);
    // The first page is mostly white paper (ImageMagick's mean of its pixels, 0 black to 1 white).
    const mean = Number(
      execFileSync(
        "convert",
        [
          join(OUT, "tonight-print.png"),
          "-colorspace",
          "Gray",
          "-format",
          "%[fx:mean]",
          "info:",
        ],
        { encoding: "utf8" },
      ),
    );
    assert.ok(mean > 0.9, `the printed page's mean brightness is ${mean}`);
    // Put the screen palette back for whoever comes next.
    await page.emulateMedia({ media: "screen" });
    await page.evaluate(() => localStorage.clear());
    assert.deepEqual(errors, []);
  },
);

for (const [locale, clock] of [
  ["en-US", /^\d{4}-\d\d-\d\d (\d\d:\d\d) ([AP]M)$/],
  ["en-GB", /^\d{4}-\d\d-\d\d (\d\d:\d\d)()$/],
]) {
  test(
    `one clock in ${locale}: the time field after a step reads as the banner and the pass list do`,
    { timeout: 120000 },
    async () => {
      await move_observer(observer_before);
      const { page, errors } = await open_page("America/New_York", { locale });
      const asked = page.waitForResponse((r) =>
        r.url().includes("/api/v1/sky/at?"),
      );
      await page.getByRole("button", { name: "+1 h" }).click();
      await asked;
      const field = await page.getByLabel("date and time (local)").inputValue();
      const [, hh_mm, period] = clock.exec(field) ?? [];
      assert.ok(hh_mm !== undefined, `the field reads ${field}`);
      const banner = await page.getByText(/^Sky at /).textContent();
      const wanted = new RegExp(
        `${hh_mm}:\\d\\d${period ? ` ${period}` : " "}`,
      );
      assert.match(
        banner,
        wanted,
        `the banner has the field's ${hh_mm} ${period}`,
      );
      const first_row = await page
        .locator("#view-panel-one .pass .when")
        .first()
        .textContent({ timeout: 60000 });
      if (period) assert.match(first_row, /\d\d:\d\d [AP]M/);
      else assert.doesNotMatch(first_row, /[AP]M/);
      // What the field shows is read back as the same moment.
      const again = page.waitForResponse((r) =>
        r.url().includes("/api/v1/sky/at?"),
      );
      await page.getByRole("button", { name: "Show" }).click();
      assert.equal(
        new URL((await again).url()).searchParams.get("utc"),
        new URL((await asked).url()).searchParams
          .get("utc")
          .replace(/:\d\d(\.\d+)?Z$/, ":00Z"),
      );
      // A moment typed on the 24-hour clock is written back on the locale's once shown.
      const [h, m] = hh_mm.split(":").map(Number);
      const h24 =
        period === "PM" ? (h % 12) + 12 : period === "AM" ? h % 12 : h;
      const typed = field.replace(
        / \d\d:\d\d.*$/,
        ` ${String(h24).padStart(2, "0")}:${String(m).padStart(2, "0")}`,
      );
      const third = page.waitForResponse((r) =>
        r.url().includes("/api/v1/sky/at?"),
      );
      await page.getByLabel("date and time (local)").fill(typed);
      await page.getByRole("button", { name: "Show" }).click();
      await third;
      await page.waitForFunction(
        (want) =>
          document.querySelector('input[aria-label="date and time (local)"]')
            ?.value === want,
        field,
      );
      assert.deepEqual(errors, []);
    },
  );
}

test(
  "the pass list and Transits printed: white, every row shown, no buttons",
  { timeout: 180000 },
  async () => {
    await move_observer(observer_before);
    const { page, errors } = await open_page(ATLANTA_ZONE);
    for (const [tab, panel, row] of [
      ["One satellite", "#view-panel-one", ".pass"],
      ["Transits", "#view-panel-transits", "[data-testid='transit-event']"],
    ]) {
      await page.emulateMedia({ media: "screen" });
      await page.getByRole("tab", { name: tab }).click();
      // The list, or the note that there is nothing to list.
      await page.waitForFunction(
        ([p, r]) => {
          const el = document.querySelector(p);
          return el?.querySelector(r) || el?.querySelector(".empty, .count");
        },
        [panel, row],
        { timeout: 90000 },
      );
      const rows = await page.locator(`${panel} ${row}`).count();
      await page.emulateMedia({ media: "print" });
      const paper = await page.evaluate(
        ([p, r]) => {
          const el = document.querySelector(p);
          const box = el.querySelector(".panel");
          return {
            background: getComputedStyle(document.body).backgroundColor,
            buttons: [
              ...document.querySelectorAll(
                "button:not(.heading-button), a[download]",
              ),
            ]
              .filter((b) => b.checkVisibility())
              .map((b) => b.textContent.trim() || b.getAttribute("aria-label")),
            rows_shown: [...el.querySelectorAll(r)].filter((x) =>
              x.checkVisibility(),
            ).length,
            scrolls: box.scrollHeight > box.clientHeight + 1,
          };
        },
        [panel, row],
      );
      assert.equal(paper.background, "rgb(255, 255, 255)", tab);
      assert.deepEqual(paper.buttons, [], tab);
      assert.equal(paper.rows_shown, rows, tab);
      assert.equal(paper.scrolls, false, `${tab}: no box scrolls on paper`);
      await page.pdf({
        path: join(OUT, `print-${tab.replace(" ", "-").toLowerCase()}.pdf`),
        format: "A4",
      });
    }
    assert.deepEqual(errors, []);
  },
);
