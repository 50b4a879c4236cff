// The Radio tab in Chromium against the real orvane-server, with Hamlib's real rotctld and
// rigctld (dummy models) on loopback ports of their own: the tab shows a satellite's figures
// live (asked every second), its transmitters with the Doppler-corrected frequencies, and the
// tracking state with both devices connected once Start is pressed.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { join } from "node:path";
import { launch_browser } from "./browser.mjs";
import { api, open_fresh } from "./server.mjs";

const OUT = process.env.E2E_OUTPUT ?? "test-output";
const ROT_PORT = 25431;
const RIG_PORT = 25421;

async function send(method, path, body) {
  const r = await fetch(api(path), {
    method,
    headers: body ? { "content-type": "application/json" } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await r.text();
  assert.ok(r.ok, `${method} ${path}: ${r.status} ${text}`);
  return JSON.parse(text);
}

const daemons = [];
let browser;
let settings_before;
before(async () => {
  daemons.push(
    spawn("rotctld", ["-m", "1", "-T", "127.0.0.1", "-t", String(ROT_PORT)], {
      stdio: "ignore",
    }),
  );
  daemons.push(
    spawn("rigctld", ["-m", "1", "-T", "127.0.0.1", "-t", String(RIG_PORT)], {
      stdio: "ignore",
    }),
  );
  browser = await launch_browser();
  settings_before = await send("GET", "/api/v1/settings");
});
after(async () => {
  await fetch(api("/api/v1/track"), { method: "DELETE" });
  // The station member is kept when left out, so the defaults are sent back explicitly.
  const { saved: _s, reason: _r, ...doc } = settings_before ?? {};
  if (settings_before)
    await send("PUT", "/api/v1/settings", {
      ...doc,
      station: {
        enabled: false,
        rotator: { enabled: false, port: 4533 },
        rig: { enabled: false, port: 4532 },
        transmitters: [],
      },
    });
  await browser?.close();
  for (const d of daemons) d.kill();
});

async function satellite() {
  for (let i = 0; i < 100; i++) {
    const list = await (await fetch(api("/api/v1/satellites"))).json();
    if (Array.isArray(list) && list.length > 0)
      return list.find((s) => s.name.includes("ISS")) ?? list[0];
    await new Promise((res) => setTimeout(res, 200));
  }
  assert.fail("no element sets within 20 s from the element-service fixture");
}

test(
  "the Radio tab shows live figures, the Doppler-corrected downlink and the tracking state",
  { timeout: 120000 },
  async () => {
    const sat = await satellite();
    const doc = await send("GET", "/api/v1/settings");
    await send("PUT", "/api/v1/settings", {
      ...doc,
      station: {
        rotator: { enabled: true, port: ROT_PORT },
        rig: { enabled: true, port: RIG_PORT },
        transmitters: [
          {
            description: "FM voice",
            downlink_hz: 437800000,
            uplink_hz: 145990000,
            mode: "FM",
          },
        ],
      },
    });
    const page = await browser.context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    try {
      await page.setViewportSize({ width: 1400, height: 900 });
      await open_fresh(page);
      await page.getByRole("tab", { name: "Radio" }).click();
      await page.getByTestId("radio-satellite").fill(sat.name);
      await page.getByTestId("radio-view").getByRole("button", { name: "Show" }).click();
      await page.getByTestId("radio-figures").waitFor();
      assert.equal(
        await page.getByTestId("radio-name").textContent(),
        `${sat.name} #${sat.norad_id}`,
      );

      // Live: the instant shown moves on within a few seconds, with the endpoint's figures.
      const first = await page.getByTestId("radio-utc").textContent();
      await page.waitForFunction(
        (t) =>
          document.querySelector('[data-testid="radio-utc"]')?.textContent !==
          t,
        first,
        { timeout: 5000 },
      );
      const radio = await send("GET", `/api/v1/radio/${sat.norad_id}`);
      const shown_az = Number(
        (await page.getByTestId("radio-azimuth").textContent()).replace(
          "°",
          "",
        ),
      );
      assert.ok(
        Math.abs(shown_az - radio.azimuth_deg) < 1,
        `azimuth ${shown_az} against ${radio.azimuth_deg}`,
      );

      // The transmitter: grouped, and its corrected downlink as the endpoint has it (to the kHz:
      // a second apart, the shift moves by some hertz).
      await page.getByTestId("radio-transmitter").selectOption("user-1");
      const tune = await page.getByTestId("radio-downlink-tune").textContent();
      const mhz = Number(tune.split(" MHz")[0].replace(" ", ""));
      assert.ok(
        Math.abs(mhz * 1e6 - radio.transmitters[0].downlink_tune_hz) < 2000,
        `${tune} against ${radio.transmitters[0].downlink_tune_hz}`,
      );
      assert.match(
        await page.getByTestId("radio-next-pass").textContent(),
        /rises [\s\S]* sets |none within two days/,
      );

      await page.getByTestId("track-start").click();
      await page
        .getByTestId("track-rig")
        .filter({ hasText: "rig: connected" })
        .waitFor({ timeout: 10000 });
      await page
        .getByTestId("track-rotator")
        .filter({ hasText: "rotator: connected" })
        .waitFor({ timeout: 10000 });
      const state = await page.getByTestId("track-state").textContent();
      assert.ok(
        state === `tracking ${sat.name}` ||
          state === `waiting for ${sat.name} to rise` ||
          state.includes("parked"),
        state,
      );
      const status = await send("GET", "/api/v1/track");
      assert.equal(status.norad_id, sat.norad_id);
      assert.equal(status.transmitter_uuid, "user-1");
      await page.screenshot({ path: join(OUT, "radio-view.png") });
      await page.setViewportSize({ width: 1024, height: 700 });
      await page.screenshot({ path: join(OUT, "radio-view-1024.png") });

      await page.getByTestId("track-stop").click();
      await page
        .getByTestId("track-state")
        .filter({ hasText: "not tracking" })
        .waitFor({ timeout: 5000 });
      assert.equal((await send("GET", "/api/v1/track")).state, "idle");

      // Settings show the station's fields as saved.
      await page
        .getByRole("button", { name: /settings/i })
        .first()
        .click();
      const fields = page.getByTestId("station-settings");
      await fields.waitFor();
      assert.equal(
        await fields.getByRole("textbox").last().inputValue(),
        "FM voice; 437.8; 145.99; FM",
      );
      await fields.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(OUT, "radio-settings.png") });
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  },
);
