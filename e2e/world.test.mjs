// The world map in Chromium against the real orvane-server fed by the element-service
// fixture: "World" shows land, the chosen ISS's ground track, its footprint and the day and
// night bands; the choice is remembered; a click on another satellite's dot chooses it; a
// transit event of the Transits view shows its centre line near the observer.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { launch_browser } from "./browser.mjs";
import { api, elements_arrived, open_fresh } from "./server.mjs";

const OUT = process.env.E2E_OUTPUT ?? "test-output";

let browser;
before(async () => {
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
});

test(
  "the world map shows land, the ISS's track and footprint, twilight, and a click chooses a satellite",
  { timeout: 120000 },
  async () => {
    await elements_arrived();
    const page = await browser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    try {
      await page.setViewportSize({ width: 1400, height: 900 });
      await open_fresh(page);
      // The sky is the default; W shows the world in its place.
      assert.equal(await page.getByTestId("world-map").count(), 0);
      await page.keyboard.press("w");
      await page.getByTestId("world-map").waitFor();
      assert.equal(await page.locator("svg.skymap").isVisible(), false);

      const land = await page.getByTestId("world-land").getAttribute("d");
      assert.ok(land && land.length > 10000, "no land drawn");
      await page.getByTestId("world-footprint").waitFor({ timeout: 30000 });
      await page.getByTestId("world-chosen").waitFor({ timeout: 30000 });
      const legend = await page.getByTestId("world-legend").textContent();
      assert.ok(legend.startsWith("ISS (ZARYA)"), legend);
      const pieces = page.locator("[data-testid=world-track] path.track");
      assert.ok(
        (await pieces.count()) >= 2,
        "the track has no past and future",
      );
      assert.ok((await page.locator("path.track.past").count()) >= 1);
      // The fixture's ISS passes over the observer within the hour: that stretch stands out.
      await page
        .locator("path.track.next-pass")
        .first()
        .waitFor({ timeout: 30000 });
      const bands = page.locator("[data-testid=world-bands] path.shade");
      assert.equal(await bands.count(), 4);
      for (const d of await bands.evaluateAll((ps) =>
        ps.map((p) => p.getAttribute("d")),
      ))
        assert.ok(d && d.length > 50, "a twilight band without an outline");
      const listed = await (await fetch(api("/api/v1/subpoints"))).json();
      const count = () =>
        page.getByTestId("world-dots").getAttribute("data-count");
      assert.equal(Number(await count()), listed.rows.length);
      await page.getByTestId("world-observer").waitFor();
      await page.screenshot({ path: join(OUT, "world-1400.png") });

      // A pass chosen in the pass panel: the world shows the sky's instant, its peak.
      const at_instant = page.waitForRequest(
        (r) => /\/api\/v1\/subpoints\?utc=/.test(r.url()),
        { timeout: 30000 },
      );
      await page.locator(".pass").first().waitFor({ timeout: 60000 });
      const listed_passes = (
        await (
          await fetch(api("/api/v1/sightings/ISS?days=14&min_alt=10"))
        ).json()
      ).sightings;
      const later = Math.max(
        0,
        listed_passes.findIndex(
          (p) => Date.parse(p.rise_utc) > Date.now() + 10 * 60e3,
        ),
      );
      await page.locator(".pass").nth(later).click();
      const peak = new URL((await at_instant).url()).searchParams.get("utc");
      assert.ok(Number.isFinite(Date.parse(peak)), peak);
      await page.getByTestId("sky-at-banner").waitFor();
      await page.keyboard.press("Escape");

      // Remembered across a reload.
      await page.reload();
      await page.getByTestId("world-map").waitFor();

      // A dot far from every other and from the ISS, clicked, chooses its satellite. Where it
      // is drawn follows from the table: the whole world, longitude -180 at the left edge.
      const table = await (await fetch(api("/api/v1/subpoints"))).json();
      const box = await page.locator("svg.worldmap.overlay").boundingBox();
      const inner = {
        x: box.x + 1,
        y: box.y + 1,
        width: box.width - 2,
        height: box.height - 2,
      };
      const at = table.rows.map(([id, lat, lon]) => ({
        id,
        x: inner.x + ((lon + 180) / 360) * inner.width,
        y: inner.y + ((90 - lat) / 180) * inner.height,
      }));
      let target = null;
      for (const a of at) {
        if (a.id === 25544) continue;
        const gap = Math.min(
          ...at
            .filter((b) => b !== a)
            .map((b) => Math.hypot(a.x - b.x, a.y - b.y)),
        );
        if (!target || gap > target.gap) target = { ...a, gap };
      }
      assert.ok(
        target && target.gap > 12,
        `no lone dot to click: ${JSON.stringify(target)}`,
      );
      const satellites = await (await fetch(api("/api/v1/satellites"))).json();
      const name = satellites.find((s) => s.norad_id === target.id).name;
      await page.mouse.move(target.x, target.y);
      const card = page.getByTestId("world-card");
      await card.waitFor();
      assert.ok((await card.textContent()).includes(name));
      await page.mouse.click(target.x, target.y);
      await page.waitForFunction(
        (n) =>
          document
            .querySelector("[data-testid=world-legend]")
            ?.textContent?.startsWith(n),
        name,
        { timeout: 30000 },
      );
      await page.screenshot({ path: join(OUT, "world-chosen.png") });

      // The keyboard's way: the map's focus button walks the dots, Enter chooses one.
      await page.mouse.move(5, 5);
      await page
        .getByRole("button", { name: /^Satellites on the world map/ })
        .focus();
      await page.keyboard.press("ArrowRight");
      await page.keyboard.press("ArrowRight");
      const keyed_card = page.getByTestId("world-card");
      await keyed_card.waitFor();
      const keyed_name = await keyed_card.locator(".card-title").textContent();
      await page.keyboard.press("Enter");
      await page.waitForFunction(
        (n) =>
          document
            .querySelector("[data-testid=world-legend]")
            ?.textContent?.startsWith(n),
        keyed_name,
        { timeout: 30000 },
      );
      await page.keyboard.press("Escape");

      // Zoom in with the key, back out with the reset; night mode recolours it.
      await page.mouse.move(5, 5);
      await page.keyboard.press("+");
      await page.keyboard.press("n");
      await page.screenshot({ path: join(OUT, "world-night-zoomed.png") });
      await page.keyboard.press("n");
      await page.getByRole("button", { name: "Whole world" }).click();
      await page.setViewportSize({ width: 1024, height: 700 });
      await page.screenshot({ path: join(OUT, "world-1024.png") });
      // Back to the sky: the world is gone, and with it its requests.
      await page.getByRole("button", { name: "Sky", exact: true }).click();
      assert.equal(await page.getByTestId("world-map").count(), 0);
      assert.equal(await page.locator("svg.skymap").isVisible(), true);
      assert.deepEqual(errors, []);
    } finally {
      await page.evaluate(() => localStorage.clear()).catch(() => {});
      await page.close();
    }
  },
);

test(
  "a transit event shows its centre line and strip on the world map, with the spot's link",
  { timeout: 180000 },
  async () => {
    await elements_arrived();
    const page = await browser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    try {
      await page.setViewportSize({ width: 1400, height: 900 });
      await open_fresh(page);
      await page.getByRole("tab", { name: "Transits" }).click();
      const button = page
        .getByRole("button", { name: "Centre line on the world map" })
        .first();
      await button.waitFor({ timeout: 90000 });
      await button.click();
      await page.getByTestId("world-map").waitFor();
      const line = page.locator(
        "[data-testid=world-centre-line] path.centre-line",
      );
      await line.waitFor();
      assert.ok(
        ((await line.getAttribute("d")) ?? "").split("L").length >= 20,
        "a centre line of under 21 points",
      );
      assert.equal(
        await page
          .locator("[data-testid=world-centre-line] path.strip")
          .count(),
        1,
      );
      const box = page.getByTestId("world-transit");
      assert.match(
        await box.textContent(),
        /The centre line passes \d+\.\d km from you/,
      );
      const link = box.getByRole("link", {
        name: "Open this spot in OpenStreetMap",
      });
      assert.match(
        await link.getAttribute("href"),
        /^https:\/\/www\.openstreetmap\.org\/\?mlat=-?\d+\.\d{5}&mlon=-?\d+\.\d{5}#map=14\//,
      );
      assert.equal(await link.getAttribute("target"), "_blank");
      await page
        .getByTestId("world-map")
        .screenshot({ path: join(OUT, "world-transit.png") });
      await page.screenshot({ path: join(OUT, "world-transit-page.png") });
      await box.getByRole("button", { name: "Close" }).click();
      assert.equal(await page.getByTestId("world-centre-line").count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await page.evaluate(() => localStorage.clear()).catch(() => {});
      await page.close();
    }
  },
);
