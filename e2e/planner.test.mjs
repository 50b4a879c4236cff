// The planner in Chromium against the real orvane-server (started by e2e/run.sh with the
// element-service fixture): visible passes, a chosen pass's track and the sky at its
// peak, the way back to the live sky, and the time control's messages.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { launch_browser } from "./browser.mjs";
import { BASE, api } from "./server.mjs";

const OUT = process.env.E2E_OUTPUT ?? "test-output";
const get_json = async (path) => (await fetch(api(path))).json();
const PASSES = "/api/v1/passes/ISS?days=14&min_alt=10";
const SIGHTINGS = "/api/v1/sightings/ISS?days=14&min_alt=10";

// Chart geometry of the page: centre (360, 360), horizon radius 320.
function project(alt, az) {
  const r = 320 * (1 - alt / 90);
  const t = ((az - 90) * Math.PI) / 180;
  return { x: 360 + r * Math.cos(t), y: 360 + r * Math.sin(t) };
}

/** Waits for the ISS's element set to arrive, then asks the endpoints the checks use. */
async function probe() {
  let passes = null;
  for (let i = 0; i < 100; i++) {
    const r = await fetch(api(PASSES));
    if (r.status === 200) {
      passes = await r.json();
      break;
    }
    await new Promise((res) => setTimeout(res, 200));
  }
  const at = await fetch(api(`/api/v1/sky/at?utc=${new Date().toISOString()}`));
  const sightings = passes ? await fetch(api(SIGHTINGS)) : null;
  return {
    passes,
    sky_at: at.status === 200,
    sightings: sightings?.status === 200,
  };
}

const caps = await probe();
assert.ok(
  caps.passes,
  "no ISS passes within 20 s (GET /api/v1/passes/ISS, fed by the element-service fixture)",
);
assert.ok(caps.sky_at, "GET /api/v1/sky/at did not answer 200");
assert.ok(caps.sightings, "GET /api/v1/sightings/ISS did not answer 200");

let browser;
before(async () => {
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
});

/** A fresh page with nothing remembered; `before_load(page)` runs just before it loads. */
async function open_page(before_load = (_page) => {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  // Storage is cleared from a document of the same origin that is not the page: a page
  // loaded first would still be asking its questions when the watch below starts, and an
  // answer of that load, gone with the next navigation, would be the one caught.
  await page.goto(api("/api/v1/health"));
  await page.evaluate(() => localStorage.clear());
  before_load(page);
  await page.goto(BASE);
  await page.getByTestId("counts-line").waitFor();
  return { page, errors };
}

const shot = (page, name) =>
  page.screenshot({ path: join(OUT, `${name}.png`) });

/** Body marks on the map: name → centre. */
async function body_marks(page) {
  return page.locator("svg.skymap g.body").evaluateAll((groups) =>
    Object.fromEntries(
      groups.map((g) => [
        g.dataset.key,
        {
          x: Number(g.querySelector("circle").getAttribute("cx")),
          y: Number(g.querySelector("circle").getAttribute("cy")),
        },
      ]),
    ),
  );
}

function assert_bodies_at(marks, sky, tolerance, what) {
  const up = sky.celestials.filter((c) => c.altitude_deg >= 0);
  assert.deepEqual(
    Object.keys(marks).sort(),
    up.map((c) => c.body).sort(),
    `${what}: bodies drawn`,
  );
  for (const c of up) {
    const want = project(c.altitude_deg, c.azimuth_deg);
    const got = marks[c.body];
    assert.ok(
      Math.hypot(got.x - want.x, got.y - want.y) <= tolerance,
      `${what}: ${c.body} at (${got.x}, ${got.y}), expected (${want.x}, ${want.y})`,
    );
  }
}

test(
  "the visible-only switch shortens the list to the visible passes the sightings endpoint reports",
  { timeout: 120000 },
  async () => {
    // The page's own answer: one asked separately may fall on the other side of a pass's
    // start or end and hold one pass more or less.
    let page_sightings;
    const { page, errors } = await open_page((p) => {
      page_sightings = p.waitForResponse((r) =>
        r.url().includes("/api/v1/sightings/ISS?"),
      );
    });
    await page.getByText(/^\d+ passes? above 10°$/).waitFor({ timeout: 60000 });
    const all = await page.locator(".pass").count();
    const sightings = await (await page_sightings).json();
    const visible = sightings.sightings.filter((s) => s.visible);
    assert.equal(
      await page.locator(".pass .badge").count(),
      visible.length,
      "a badge on every visible pass",
    );

    await page.getByRole("switch", { name: "Visible only" }).check();
    await page.getByText(/^\d+ visible pass(es)? above 10°$/).waitFor();
    assert.equal(await page.locator(".pass").count(), visible.length);
    assert.ok(visible.length <= all);
    assert.equal(
      await page.evaluate(() =>
        localStorage.getItem("orvane.passes.visible_only"),
      ),
      "true",
    );
    await shot(page, "planner-visible-only");
    await page.getByRole("switch", { name: "Visible only" }).uncheck();
    assert.deepEqual(errors, []);
    await page.close();
  },
);

test(
  "choosing a pass draws its track and shows the sky at its peak; Back to live restores the live marks",
  { timeout: 120000 },
  async () => {
    // The page's own answers: a pass under way right now is cut at the present, so its
    // instants differ from one request to the next.
    let page_sightings;
    const { page, errors } = await open_page((p) => {
      page_sightings = p.waitForResponse((r) =>
        r.url().includes("/api/v1/sightings/ISS?"),
      );
    });
    await page.getByText(/^\d+ passes? above 10°$/).waitFor({ timeout: 60000 });
    const live_before = await body_marks(page);
    // The sightings carry every pass.
    const passes = (await (await page_sightings).json()).sightings;
    const sightings = passes;

    // A pass still to come, and one that can be seen when the sightings say which.
    const later = (i) =>
      Date.parse(passes[i].rise_utc) > Date.now() + 10 * 60e3;
    let index = passes.findIndex(
      (_, i) => later(i) && (!sightings || sightings[i]?.visible),
    );
    if (index < 0)
      index = Math.max(
        0,
        passes.findIndex((_, i) => later(i)),
      );
    const pass = passes[index];
    const asked = page.waitForResponse((r) =>
      r.url().includes("/api/v1/sky/at?"),
    );
    await page.locator(".pass").nth(index).click();
    const answer = await asked;
    assert.equal(answer.status(), 200);
    const peak_utc = new URL(answer.url()).searchParams.get("utc");
    assert.equal(peak_utc, pass.peak_utc);
    const banner = page.getByTestId("sky-at-banner");
    await banner.filter({ hasNotText: "loading" }).waitFor();
    assert.match(
      await banner.textContent(),
      /^Sky at (\w+,? \w+ \d{1,2} )?\d\d:\d\d:\d\d( [AP]M)? \S+ \((in .+|now|.+ ago)\) — Back to live$/,
    );

    const at_peak = await get_json(`/api/v1/sky/at?utc=${peak_utc}`);
    await page.waitForTimeout(3500); // a live event or two arrive meanwhile and must not show
    assert_bodies_at(await body_marks(page), at_peak, 0.01, "sky at the peak");
    if (caps.sightings) {
      assert.ok(
        (await page.locator("svg.skymap .track path").count()) >= 1,
        "a track path",
      );
      assert.equal(await page.locator("svg.skymap .track-mark").count(), 3);
      assert.equal(await page.locator("svg.skymap .track-arrow").count(), 1);
      assert.match(
        await page.getByTestId("track-legend").textContent(),
        /solid = sunlit · dashed = in Earth's shadow · arrow = direction/,
      );
    }
    assert.match(await page.locator(".updated").textContent(), /^sky at /);
    await shot(page, "planner-pass");
    // In a 1400×900 window the banner and the time control are both in view.
    await page.setViewportSize({ width: 1400, height: 900 });
    const control = await page
      .getByRole("form", { name: "time of the sky" })
      .boundingBox();
    assert.ok(
      control && control.y + control.height <= 900,
      `time control at ${control?.y}`,
    );
    assert.ok((await banner.boundingBox()).y >= 0);
    await page.setViewportSize({ width: 1400, height: 1000 });

    // Noon in Atlanta tomorrow (17:00 UTC): the Sun is up, where the backend puts it.
    const noon = new Date();
    noon.setUTCDate(noon.getUTCDate() + 1);
    noon.setUTCHours(17, 0, 0, 0);
    // The field reads the wall clock of the zone the times are shown in: with none chosen,
    // the built-in observer's own, New York's.
    const field_text = await page.evaluate((ms) => {
      const parts = Object.fromEntries(
        new Intl.DateTimeFormat("en-US", {
          timeZone: "America/New_York",
          year: "numeric",
          month: "2-digit",
          day: "2-digit",
          hour: "2-digit",
          minute: "2-digit",
          hourCycle: "h23",
        })
          .formatToParts(new Date(ms))
          .map((p) => [p.type, p.value]),
      );
      return `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}`;
    }, noon.getTime());
    const noon_url =
      "/api/v1/sky/at?utc=" +
      encodeURIComponent(noon.toISOString().replace(".000Z", "Z"));
    const noon_answer = page.waitForResponse((r) => r.url().endsWith(noon_url));
    await page.getByLabel("date and time (local)").fill(field_text);
    await page.getByLabel("date and time (local)").press("Enter");
    assert.equal((await noon_answer).status(), 200);
    // Noon tomorrow lies outside the chosen pass: its track goes.
    await page.locator("svg.skymap .track").waitFor({ state: "detached" });
    const at_noon = await get_json(`/api/v1/sky/at?utc=${noon.toISOString()}`);
    const sun = at_noon.celestials.find((c) => c.body === "Sun");
    assert.ok(sun.altitude_deg > 20, "the Sun stands high at noon");
    await page.waitForFunction(
      ([x, y]) => {
        const c = document.querySelector(
          'svg.skymap g.body[data-key="Sun"] circle',
        );
        return (
          c &&
          Math.hypot(
            Number(c.getAttribute("cx")) - x,
            Number(c.getAttribute("cy")) - y,
          ) < 0.01
        );
      },
      [
        project(sun.altitude_deg, sun.azimuth_deg).x,
        project(sun.altitude_deg, sun.azimuth_deg).y,
      ],
    );

    await page.getByRole("button", { name: "Back to live" }).click();
    await banner.waitFor({ state: "detached" });
    assert.equal(await page.locator("svg.skymap .track").count(), 0);
    const live = await get_json("/api/v1/sky");
    // The live sky moves by a few hundredths of a unit between two snapshots.
    assert_bodies_at(await body_marks(page), live, 1.0, "live sky again");
    assert.deepEqual(
      Object.keys(await body_marks(page)).sort(),
      Object.keys(live_before).sort(),
    );
    assert.deepEqual(errors, []);
    await page.close();
  },
);

test(
  "Escape also returns to live; a bad date-time shows a clear message",
  { timeout: 60000 },
  async () => {
    const { page, errors } = await open_page();
    await page.getByRole("button", { name: "+1 h" }).click();
    const banner = page.getByTestId("sky-at-banner");
    await banner.filter({ hasText: /\(in 1 h 0 min\)/ }).waitFor();
    await page.keyboard.press("Escape");
    await banner.waitFor({ state: "detached" });

    const field = page.getByLabel("date and time (local)");
    const cases = [
      ["2026-02-30 21:00", "No such date or time: 2026-02-30 21:00."],
      [
        "next tuesday",
        "Not a date and time: write it as YYYY-MM-DD HH:MM (local time).",
      ],
      ["2099-01-01 00:00", "Choose a time within 30 days of now."],
    ];
    for (const [text, message] of cases) {
      await field.fill(text);
      await field.press("Enter");
      const alert = page.getByRole("alert").filter({ hasText: message });
      await alert.waitFor();
      assert.equal(await banner.count(), 0, `${text}: still live`);
    }
    await shot(page, "planner-bad-time");

    const raw = await fetch(
      api("/api/v1/sky/at?utc=2026-12-16T21:04:12%2B02:00"),
    );
    assert.equal(raw.status, 400);
    assert.match(raw.headers.get("content-type"), /^text\/plain/);
    assert.match(await raw.text(), /only UTC is accepted/);
    assert.deepEqual(errors, []);
    await page.close();
  },
);

test(
  "moving the observer, from anywhere, asks the passes again for the new place",
  { timeout: 120000 },
  async () => {
    const atlanta = await get_json("/api/v1/observer");
    const { page, errors } = await open_page();
    await page.getByText(/^\d+ passes? above 10°$/).waitFor({ timeout: 60000 });
    const asked = page.waitForResponse(
      (r) => r.url().includes("/api/v1/sightings/ISS?"),
      { timeout: 30000 },
    );
    const new_york = {
      name: "New York",
      latitude_deg: 40.7506,
      longitude_deg: -73.9972,
      elevation_m: 10,
    };
    try {
      // Moved behind the page's back: the next snapshot carries the new observer.
      const put = await fetch(api("/api/v1/observer"), {
        method: "PUT",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(new_york),
      });
      assert.equal(put.status, 200);
      const answer = await (await asked).json();
      assert.equal(answer.observer, "New York");
      await page
        .getByText(`${answer.sightings.length} passes above 10°`)
        .waitFor();
      await shot(page, "passes-after-observer-move");
    } finally {
      await fetch(api("/api/v1/observer"), {
        method: "PUT",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(atlanta),
      });
    }
    assert.deepEqual(errors, []);
    await page.close();
  },
);

test(
  "the picker offers only satellites of the element list, in one search box",
  { timeout: 120000 },
  async () => {
    const { page, errors } = await open_page();
    await page.getByText(/^\d+ passes? above 10°$/).waitFor({ timeout: 60000 });
    // The test before moved the observer and back: once the page has seen a snapshot of the
    // place it is at now, nothing asks again (which would close the picker).
    await page.waitForTimeout(3500);
    await page.getByText(/^\d+ passes? above 10°$/).waitFor({ timeout: 60000 });
    const listed = new Set(
      (await get_json("/api/v1/satellites")).map((s) => s.name),
    );
    await page
      .getByRole("heading", { level: 2, name: /Passes$/ })
      .getByRole("button")
      .click();
    await page.getByPlaceholder("Search satellite...").waitFor();
    await page.waitForFunction(
      () => !document.querySelector(".options .option.none"),
    );
    const options = await page
      .locator(".options [role=option]")
      .evaluateAll((els) => els.map((e) => e.firstChild.textContent.trim()));
    assert.ok(options.length > 0);
    for (const name of options)
      assert.ok(listed.has(name), `${name} is in the element list`);
    assert.equal(await page.locator(".picker input").count(), 1);
    assert.equal(await page.getByText(/substring/).count(), 0);
    await shot(page, "picker");
    // A catalogue number is a name: Enter takes the first match.
    await page.getByPlaceholder("Search satellite...").fill("25544");
    const asked = page.waitForResponse((r) =>
      r.url().includes("/api/v1/sightings/25544?"),
    );
    await page.getByPlaceholder("Search satellite...").press("Enter");
    assert.equal((await asked).status(), 200);
    await page
      .getByRole("heading", { level: 2, name: "ISS (ZARYA) Passes" })
      .waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  },
);
