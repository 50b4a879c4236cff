// Settings in Chromium against the real orvane-server and the element-service fixture: a
// chosen group that cannot be downloaded says so with its name, every chosen group its count,
// a satellite added by number its name once downloaded, and an alert name that matches no
// satellite is refused as it is typed.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch_browser } from './browser.mjs';
import { BASE, api } from './server.mjs';

const OUT = process.env.E2E_OUTPUT ?? 'test-output';
const FIXTURE = process.env.ORVANE_ELEMENT_SERVICE_BASE;

async function fail_groups(list) {
  const r = await fetch(`${FIXTURE}/control/fail-groups`, { method: 'POST', body: list });
  assert.equal(r.status, 200, `fail-groups: ${r.status}`);
}

async function put_settings(settings) {
  const r = await fetch(api('/api/v1/settings'), { method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify(settings) });
  assert.equal(r.status, 200, `PUT /api/v1/settings: ${await r.text()}`);
}

/** Polls the element status until `ready(status)` holds, for at most `ms`. */
async function status_when(ready, ms = 30000) {
  const until = Date.now() + ms;
  for (;;) {
    const status = await (await fetch(api('/api/v1/tle/status'))).json();
    if (ready(status)) return status;
    if (Date.now() > until) throw new Error(`element status never got there: ${JSON.stringify(status.sources)}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

let browser;
let settings_before;
before(async () => {
  assert.ok(FIXTURE, 'the fixture address comes from e2e/run.sh');
  const { saved: _s, reason: _r, ...settings } = await (await fetch(api('/api/v1/settings'))).json();
  settings_before = settings;
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
  await fail_groups('');
  await put_settings({ ...settings_before, groups: ['visual'], watch: [] });
});

test('Settings names a failing group and the count of each, a number its satellite, and refuses an unknown alert name', { timeout: 120000 }, async () => {
  await fail_groups('weather');
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(BASE);
  await page.getByRole('button', { name: 'Settings' }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByLabel('Weather').check();
  await dialog.getByLabel('Space stations').check();
  await dialog.getByLabel(/Add satellite by number/).fill('48274');
  await dialog.getByRole('button', { name: 'Add' }).click();
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await dialog.getByText('Saved', { exact: true }).waitFor();
  await status_when((s) => s.sources.some((x) => x.name === 'weather' && x.error) && s.sources.some((x) => x.name === 'stations' && x.count > 0) && s.sources.some((x) => x.name === '48274' && x.count === 1));
  await dialog.getByRole('button', { name: 'Close' }).click();

  // Opened again, it reads the status afresh.
  await page.getByRole('button', { name: 'Settings' }).click();
  const failed = dialog.getByTestId('group-failed');
  await failed.first().waitFor();
  assert.deepEqual(await failed.allTextContents(), ['Weather: download failed (HTTP status 500)']);
  const stations = (await (await fetch(api('/api/v1/tle/status'))).json()).sources.find((x) => x.name === 'stations').count;
  await dialog.getByText(`${stations} satellites`, { exact: true }).waitFor();
  const added = dialog.getByRole('list', { name: 'Added satellites' });
  await added.getByText('CSS (TIANHE)').waitFor();

  // A name no satellite answers to is refused as it is typed; Save keeps the stored list.
  const names = dialog.getByRole('textbox', { name: /Satellites, one per line/ });
  await names.fill('ISS\nHUBBLE');
  await dialog.getByRole('alert').filter({ hasText: 'No satellite in the list matches “HUBBLE”' }).waitFor();
  await page.screenshot({ path: join(OUT, 'settings-groups-alerts.png') });
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await dialog.getByText('Not saved: a satellite name above matches no satellite.').waitFor();
  const stored = await (await fetch(api('/api/v1/settings'))).json();
  assert.deepEqual(stored.alerts.satellites, settings_before.alerts.satellites);
  await names.fill('ISS');
  await dialog.getByRole('button', { name: 'Save', exact: true }).click();
  await dialog.getByText('Saved', { exact: true }).waitFor();
  assert.deepEqual((await (await fetch(api('/api/v1/settings'))).json()).alerts.satellites, ['ISS']);
  assert.deepEqual(errors, []);
  await page.close();
});
