// A user far from the computer's zone: the place field moves the observer to London while
// the computer runs on New York time, and every time on the page is then London's; then
// coordinates typed by hand (Tokyo's) bring Tokyo's zone with them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch_browser } from './browser.mjs';
import { BASE, api } from './server.mjs';

const OUT = process.env.E2E_OUTPUT ?? 'test-output';
const ATLANTA = { name: 'Atlanta, GA', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320.0 };

async function put_json(path, body) {
  return fetch(api(path), { method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
}

let browser;
let settings_before;
before(async () => {
  settings_before = await (await fetch(api('/api/v1/settings'))).json();
  browser = await launch_browser({ timezone_id: 'America/New_York' });
});
after(async () => {
  await browser?.close();
  await put_json('/api/v1/observer', ATLANTA);
  const { saved: _s, reason: _r, ...settings } = settings_before;
  await put_json('/api/v1/settings', { ...settings, time_zone: null });
});

test('typing "lond" and choosing London moves the observer, and the times read in London time', { timeout: 120000 }, async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => m.type() === 'error' && !/404|Failed to load resource/.test(m.text()) && errors.push(m.text()));
  await page.goto(BASE);
  // Before: the computer's zone names the times.
  await page.getByRole('heading', { level: 2, name: 'ISS (ZARYA) Passes' }).waitFor({ timeout: 60000 });
  await page.getByText(/updated .*E[SD]T/).waitFor({ timeout: 30000 });

  await page.getByRole('heading', { name: /Observer Location/ }).click();
  const field = page.getByPlaceholder('e.g. Lyon');
  await field.fill('lond');
  // The region by its name, and the chosen line is the observer's name as it was offered.
  const london = page.getByRole('option', { name: 'London, England, GB' }).first();
  await london.waitFor();
  await london.click();

  await page.getByTestId('observer-line').filter({ hasText: 'London, England, GB' }).waitFor({ timeout: 15000 });
  const observer = await (await fetch(api('/api/v1/observer'))).json();
  assert.equal(observer.name, 'London, England, GB');
  assert.ok(Math.abs(observer.latitude_deg - 51.5) < 0.2, `latitude ${observer.latitude_deg}`);
  // The zone is saved after the place; the header's update time names it once it is in force.
  await page.getByText(/updated \d\d:\d\d(:\d\d)?( [AP]M)? (GMT|BST)/).waitFor({ timeout: 20000 });
  const settings = await (await fetch(api('/api/v1/settings'))).json();
  assert.equal(settings.time_zone, 'Europe/London');

  // A pass time too names London's zone, never New York's.
  await page.getByText('Loading passes...').waitFor({ state: 'detached', timeout: 90000 });
  const pass_text = await page.locator('.pass').first().textContent({ timeout: 60000 });
  assert.match(pass_text, /(GMT|BST)/, `a pass time names London's zone: ${pass_text}`);
  assert.doesNotMatch(pass_text, /E[SD]T/);
  await page.screenshot({ path: join(OUT, 'zones-london.png') });

  // Coordinates typed by hand: the nearest place's zone fills the field, and is saved.
  await page.getByRole('heading', { name: /Observer Location/ }).click();
  await page.getByLabel('Name').fill('Tokyo by hand');
  await page.getByLabel('Latitude (°N)').fill('35.6895');
  await page.getByLabel('Longitude (°E)').fill('139.6917');
  const zone_field = page.getByLabel('Time zone');
  await page.waitForFunction(() => document.querySelector('#zone-from')?.textContent?.startsWith('Zone of '), null, { timeout: 10000 });
  assert.equal(await zone_field.inputValue(), 'Asia/Tokyo');
  assert.match(await page.locator('#zone-from').textContent(), /^Zone of Tokyo, Tokyo, JP, under 1 km away$/);
  await page.screenshot({ path: join(OUT, 'zones-typed-tokyo.png') });
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByText(/updated \d\d:\d\d(:\d\d)?( [AP]M)? JST/).waitFor({ timeout: 20000 });
  assert.equal((await (await fetch(api('/api/v1/settings'))).json()).time_zone, 'Asia/Tokyo');
  assert.equal((await (await fetch(api('/api/v1/observer'))).json()).name, 'Tokyo by hand');
  assert.deepEqual(errors, []);
  await page.close();
});

test('places read with their region by name; "Paris, Texas, US" keeps its label once chosen', { timeout: 60000 }, async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1024, height: 700 });
  await page.goto(BASE);
  await page.getByRole('heading', { name: /Observer Location/ }).click();
  const field = page.getByPlaceholder('e.g. Lyon');
  await field.fill('adelaide');
  await page.getByRole('option', { name: 'Adelaide, South Australia, AU', exact: true }).waitFor();
  await page.getByRole('option', { name: 'Adelaide, Province of Eastern Cape, ZA', exact: true }).waitFor();
  await field.fill('são paulo');
  await page.getByRole('option').first().filter({ hasText: 'São Paulo, São Paulo, BR' }).waitFor();
  await field.fill('paris, us');
  const texas = page.getByRole('option', { name: 'Paris, Texas, US', exact: true });
  await texas.waitFor();
  await page.screenshot({ path: join(OUT, 'places-paris-us-1024.png') });
  await texas.click();
  assert.equal(await field.inputValue(), 'Paris, Texas, US');
  await page.getByTestId('observer-line').filter({ hasText: 'Paris, Texas, US' }).waitFor({ timeout: 15000 });
  assert.equal((await (await fetch(api('/api/v1/observer'))).json()).name, 'Paris, Texas, US');
  await page.getByText(/updated \d\d:\d\d(:\d\d)?( [AP]M)? C[SD]T/).waitFor({ timeout: 20000 });
  await page.close();
});

test("the built-in observer's times are Atlanta's own zone, whatever the computer's", { timeout: 60000 }, async () => {
  await put_json('/api/v1/observer', ATLANTA);
  const { saved: _s, reason: _r, ...settings } = await (await fetch(api('/api/v1/settings'))).json();
  assert.equal((await put_json('/api/v1/settings', { ...settings, time_zone: null })).status, 200);
  const tokyo_computer = await launch_browser({ timezone_id: 'Asia/Tokyo' });
  try {
    const page = await tokyo_computer.context.newPage();
    await page.goto(BASE);
    await page.getByText(/updated \d\d:\d\d(:\d\d)?( [AP]M)? E[SD]T/).waitFor({ timeout: 30000 });
    await page.getByRole('heading', { name: /Observer Location/ }).click();
    assert.equal(await page.getByLabel('Time zone').getAttribute('placeholder'), "the place's own (America/New_York)");
  } finally {
    await tokyo_computer.close();
  }
});
