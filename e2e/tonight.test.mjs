// The Tonight view in Chromium against the real orvane-server fed by the element-service
// fixture: the night from GET /api/v1/night at the top, and the same passes, in the same
// order, as GET /api/v1/sightings answers. A backend without the all-satellite list
// (404) skips the list's check and says so.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { launch_browser } from "./browser.mjs";
import { api, elements_arrived, open_fresh } from "./server.mjs";

const OUT = process.env.E2E_OUTPUT ?? "test-output";
const TONIGHT = "/api/v1/sightings?min_alt=10";

let browser;
before(async () => {
  browser = await launch_browser();
  await elements_arrived();
});
after(async () => {
  await browser?.close();
});

async function open_tonight() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await open_fresh(page);
  const asked = page.waitForResponse((r) =>
    r.url().includes("/api/v1/sightings?"),
  );
  await page.getByRole("tab", { name: "Tonight" }).click();
  return { page, errors, answer: await asked };
}

test(
  "the Tonight view opens with the night: the Sun's times, the Moon and the planets",
  { timeout: 120000 },
  async () => {
    const night = await (await fetch(api("/api/v1/night"))).json();
    const { page, errors } = await open_tonight();
    const lines = page.getByTestId("night-lines");
    await lines.waitFor({ timeout: 30000 });
    const text = await lines.textContent();
    if (night.kind === "normal") assert.match(text, /Sunset (\S+ )?\d\d:\d\d/);
    assert.ok(text.includes(`Moon: ${night.moon_phase}`), text);
    assert.ok(
      text.includes(
        `${Math.round(night.moon_illuminated_fraction * 100)}% lit`,
      ),
      text,
    );
    for (const p of night.planets.filter((p) => p.up_at_dusk))
      assert.ok(text.includes(p.body), `${p.body} in ${text}`);
    await page.screenshot({ path: join(OUT, "tonight-view.png") });
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.screenshot({ path: join(OUT, "tonight-view-1024.png") });
    assert.deepEqual(errors, []);
    await page.close();
  },
);

test(
  "the Tonight list in Chromium shows the same passes as the endpoint, and a row shows its track",
  { timeout: 180000 },
  async (t) => {
    const probe = await fetch(api(TONIGHT));
    if (probe.status === 404) {
      t.skip(
        "GET /api/v1/sightings (every satellite) answers 404: this backend has no Tonight list yet",
      );
      return;
    }
    assert.equal(probe.status, 200);
    const { page, errors, answer } = await open_tonight();
    assert.equal(answer.status(), 200);
    // The page's own answer: a pass under way is cut at the present, so two answers differ.
    const body = await answer.json();
    const rows = page.locator("#view-panel-tonight .pass");
    if (body.sightings.length === 0) {
      await page.getByTestId("tonight-empty").waitFor({ timeout: 30000 });
      await page.screenshot({ path: join(OUT, "tonight-list.png") });
      assert.deepEqual(errors, []);
      await page.close();
      return;
    }
    await rows.first().waitFor({ timeout: 30000 });
    assert.equal(await rows.count(), body.sightings.length);
    assert.deepEqual(
      await rows.locator(".when").allTextContents(),
      body.sightings.map((s) => s.name),
    );
    const mags = await rows.evaluateAll((list) =>
      list.map((r) => r.querySelector(".mag")?.textContent ?? null),
    );
    for (const [i, s] of body.sightings.entries()) {
      if (typeof s.brightest_magnitude !== "number") {
        assert.equal(mags[i], null);
        continue;
      }
      const value = s.brightest_magnitude.toFixed(1).replace("-", "−");
      assert.equal(
        mags[i],
        `mag ${s.magnitude_kind === "estimated" ? "≈" : ""}${value}`,
      );
    }

    // The brightness filter asks the endpoint for what it counts as bright enough.
    const narrowed = page.waitForResponse((r) =>
      r.url().includes("/api/v1/sightings?") && r.url().includes("max_mag=3"),
    );
    await page.getByRole("button", { name: "brighter than 3" }).click();
    const bright = (await (await narrowed).json()).sightings;
    assert.ok(
      bright.every(
        (s) =>
          typeof s.brightest_magnitude === "number" &&
          s.brightest_magnitude <= 3,
      ),
    );
    await page.waitForFunction(
      (n) => document.querySelectorAll("#view-panel-tonight .pass").length === n,
      bright.length,
    );
    // Back to every pass: the list asked again, from a later present.
    const again = page.waitForResponse(
      (r) => r.url().includes("/api/v1/sightings?") && !r.url().includes("max_mag"),
    );
    await page.getByRole("button", { name: "all" }).click();
    const latest = await (await again).json();
    body.sightings = latest.sightings;
    await page.waitForFunction(
      (n) => document.querySelectorAll("#view-panel-tonight .pass").length === n,
      latest.sightings.length,
    );

    // A row does what a pass of the pass panel does: the sky at its peak, the track.
    const later = body.sightings.findIndex(
      (s) => Date.parse(s.rise_utc) > Date.now() + 5 * 60e3,
    );
    const index = Math.max(0, later);
    const asked = page.waitForResponse((r) =>
      r.url().includes("/api/v1/sky/at?"),
    );
    await rows.nth(index).click();
    const sky_at = await asked;
    assert.equal(
      new URL(sky_at.url()).searchParams.get("utc"),
      body.sightings[index].peak_utc,
    );
    await page.getByTestId("track-legend").waitFor();
    assert.equal(await rows.nth(index).getAttribute("aria-pressed"), "true");
    await page.screenshot({ path: join(OUT, "tonight-list.png") });
    await page.getByRole("button", { name: /Back to live/ }).click();
    await page.getByTestId("track-legend").waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  },
);
