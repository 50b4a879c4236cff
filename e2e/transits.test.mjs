// The Transits view in Chromium against the real orvane-server fed by the element-service
// fixture: it lists what GET /api/v1/transits answers and draws each disc. At the default
// place the fixture's satellites only pass near the Sun and the Moon, so the observer is
// moved onto a centre line the endpoint names, where one of them crosses a disc.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { launch_browser } from "./browser.mjs";
import { api, open_fresh } from "./server.mjs";

const OUT = process.env.E2E_OUTPUT ?? "test-output";
const TRANSITS = "/api/v1/transits?days=30&max_km=30";

async function get_json(path) {
  const r = await fetch(api(path));
  assert.equal(r.status, 200, `GET ${path}: ${r.status}`);
  return r.json();
}

async function put_observer(observer) {
  const r = await fetch(api("/api/v1/observer"), {
    method: "PUT",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(observer),
  });
  assert.equal(r.status, 200, `PUT /api/v1/observer: ${await r.text()}`);
}

/** Where `km` towards `azimuth_deg` takes an observer, on a sphere: plenty for a few km. */
function walked(observer, km, azimuth_deg) {
  const R = 6371.0;
  const rad = Math.PI / 180;
  const lat = observer.latitude_deg * rad;
  const lon = observer.longitude_deg * rad;
  const d = km / R;
  const az = azimuth_deg * rad;
  const lat2 = Math.asin(
    Math.sin(lat) * Math.cos(d) + Math.cos(lat) * Math.sin(d) * Math.cos(az),
  );
  const lon2 =
    lon +
    Math.atan2(
      Math.sin(az) * Math.sin(d) * Math.cos(lat),
      Math.cos(d) - Math.sin(lat) * Math.sin(lat2),
    );
  return {
    ...observer,
    name: "On the centre line",
    latitude_deg: Number((lat2 / rad).toFixed(5)),
    longitude_deg: Number((lon2 / rad).toFixed(5)),
  };
}

/** Waits for the element sets, then for a transits answer. */
async function probe() {
  for (let i = 0; i < 100; i++) {
    const status = await (await fetch(api("/api/v1/tle/status"))).json();
    if (status.count > 0) return get_json(TRANSITS);
    await new Promise((res) => setTimeout(res, 200));
  }
  assert.fail("no element sets within 20 s from the element-service fixture");
}

let browser;
before(async () => {
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
});

test(
  "the Transits view lists the endpoint's events and draws the disc with the chord of a transit",
  { timeout: 180000 },
  async () => {
    const home = await get_json("/api/v1/observer");
    const near = await probe();
    const to_walk = near.transits.find(
      (e) => e.transit === false && Number.isFinite(e.centre_line_km),
    );
    assert.ok(
      to_walk,
      `no event with a centre line within 30 km of ${home.name}: ${JSON.stringify(near)}`,
    );
    const page = await browser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    try {
      await put_observer(
        walked(home, to_walk.centre_line_km, to_walk.centre_line_azimuth_deg),
      );
      const answer = await get_json(TRANSITS);
      const crossing = answer.transits.find(
        (e) =>
          e.transit === true &&
          e.name === to_walk.name &&
          e.body === to_walk.body,
      );
      assert.ok(
        crossing,
        `no transit on the centre line: ${JSON.stringify(answer.transits)}`,
      );

      await open_fresh(page);
      // The tab strip: the page opens on one satellite; the arrow keys move along.
      const tabs = page.getByRole("tab");
      assert.deepEqual(await tabs.allTextContents(), [
        "One satellite",
        "Tonight",
        "Transits",
        "Radio",
      ]);
      await page.getByRole("tab", { name: "One satellite" }).focus();
      await page.keyboard.press("End");
      await page.keyboard.press("ArrowLeft");
      assert.equal(
        await page
          .getByRole("tab", { name: "Transits" })
          .getAttribute("aria-selected"),
        "true",
      );
      const events = page.getByTestId("transit-event");
      await events.first().waitFor({ timeout: 60000 });
      // The page asked once for itself; the list is the endpoint's, in its order.
      assert.equal(await events.count(), answer.transits.length);
      const texts = await events.allTextContents();
      for (const [i, e] of answer.transits.entries()) {
        const body = e.body === "sun" ? "Sun" : "Moon";
        assert.ok(texts[i].includes(body), `${i}: ${texts[i]}`);
        assert.ok(texts[i].includes(e.name), `${i}: ${texts[i]}`);
        // A body under 5° is at the horizon, never "transit here".
        const low = e.body_alt_deg < 5;
        const where = e.transit
          ? `${low ? "crosses" : "transit"} here, ${e.duration_s.toFixed(1)} s`
          : "centre line ";
        if (low)
          assert.ok(texts[i].includes("at the horizon"), `${i}: ${texts[i]}`);
        assert.ok(texts[i].includes(where), `${i}: ${texts[i]}`);
      }
      // Every Sun event, and the view when it lists one, warns about looking at the Sun.
      const warning =
        "Never look at the Sun without a certified solar filter, and photograph it only through one.";
      const suns = answer.transits.filter((e) => e.body === "sun").length;
      assert.equal(await events.filter({ hasText: warning }).count(), suns);
      assert.equal(
        await page.getByTestId("sun-safety").count(),
        suns > 0 ? 1 : 0,
      );
      if (suns > 0) {
        const sun_row = events.filter({ hasText: warning }).first();
        await sun_row.scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(OUT, "transits-sun-warning.png") });
      }
      // Every event has its disc; only the transit a chord on it.
      assert.equal(
        await page.locator("svg.transit-picture circle.disc").count(),
        answer.transits.length,
      );
      const index = answer.transits.indexOf(crossing);
      const picture = events.nth(index).locator("svg.transit-picture");
      assert.equal(await picture.locator("line.chord").count(), 1);
      assert.equal(await picture.getAttribute("data-body"), crossing.body);
      const chord = await picture.locator("line.chord").evaluate((l) => {
        const n = (k) => Number(l.getAttribute(k));
        return Math.hypot(n("x2") - n("x1"), n("y2") - n("y1"));
      });
      const offset = crossing.separation_arcmin / crossing.body_radius_arcmin;
      assert.ok(
        Math.abs(chord - 2 * Math.sqrt(1 - offset * offset)) < 1e-3,
        `chord ${chord} for an offset of ${offset} radii`,
      );
      await events.nth(index).scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(OUT, "transits-view.png") });
      await page.setViewportSize({ width: 1024, height: 700 });
      await page.screenshot({ path: join(OUT, "transits-view-1024.png") });
      await picture.screenshot({ path: join(OUT, "transits-disc.png") });
      assert.deepEqual(errors, []);
    } finally {
      await put_observer(home);
      await page.close();
    }
  },
);
