// The page in Chromium against the real orvane-server (started by e2e/run.sh).
// The backend's features are probed first: one that does not answer fails the whole file
// with the reason, rather than skipping the checks that need it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch_browser } from './browser.mjs';
import { BASE, api } from './server.mjs';

const OUT = process.env.E2E_OUTPUT ?? 'test-output';
const ATLANTA = { name: 'Atlanta, GA', latitude_deg: 33.749, longitude_deg: -84.388, elevation_m: 320.0 };

async function put_observer(body) {
  return fetch(api('/api/v1/observer'), { method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
}

/** Waits for the first snapshot and asks each endpoint the checks below depend on. */
async function probe() {
  let sky = null;
  for (let i = 0; i < 100; i++) {
    const r = await fetch(api('/api/v1/sky'));
    if (r.status === 200) {
      sky = await r.json();
      break;
    }
    if (r.status !== 503) break;
    await new Promise((res) => setTimeout(res, 100));
  }
  const passes = await fetch(api('/api/v1/passes/ISS?days=1&min_alt=10'));
  const passes_served = passes.status === 200 || (passes.status === 404 && (await passes.text()).includes('not found'));
  const bad_put = await put_observer({ ...ATLANTA, latitude_deg: 95 });
  return { sky, passes_served, observer_put: bad_put.status === 400 };
}

const caps = await probe();
assert.ok(caps.sky, 'the live sky (GET /api/v1/sky) did not answer 200 within 10 s');
assert.ok(caps.passes_served, 'the pass endpoint (GET /api/v1/passes/ISS) is not served');
assert.ok(caps.observer_put, 'PUT /api/v1/observer does not refuse a latitude of 95 with a 400');

let browser;
before(async () => {
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
  await put_observer(ATLANTA);
});

async function open_page() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(BASE);
  return { page, errors };
}

async function wait_for_value(locator, value, timeout_ms = 5000) {
  const until = Date.now() + timeout_ms;
  while ((await locator.inputValue()) !== value) {
    if (Date.now() > until) assert.fail(`field never read ${value}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const shot = (page, name) => page.screenshot({ path: join(OUT, `${name}.png`) });

test('the shell, the icon and the ZIP table are served', async () => {
  const shell = await fetch(api('/'));
  assert.equal(shell.status, 200);
  assert.match(shell.headers.get('content-type'), /^text\/html/);
  const html = await shell.text();
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<title>Orvane<\/title>/);
  assert.match(html, /<link rel="icon" type="image\/svg\+xml" href="\/favicon.svg"/);
  assert.match(html, /rel="modulepreload"/);
  assert.doesNotMatch(html, /data-website-id/, 'a default build carries no analytics script');

  const icon = await fetch(api('/favicon.svg'));
  assert.equal(icon.headers.get('content-type'), 'image/svg+xml');
  assert.match(await icon.text(), /viewBox="0 0 32 32"/);

  const zips = await fetch(api('/zipcodes.json'));
  assert.equal(zips.headers.get('content-type'), 'application/json');
  assert.deepEqual((await zips.json())['00601'], [18.1806, -66.75]);
});

test('at 900 px and below the columns stack with the map on top', async () => {
  const { page } = await open_page();
  const top_of = async (selector) => (await page.locator(selector).first().boundingBox()).y;
  await page.setViewportSize({ width: 901, height: 900 });
  const wide = { map: await top_of('svg.skymap'), observer: await top_of('text=Observer Location') };
  assert.ok(Math.abs(wide.map - wide.observer) < 60, 'above 900 px the map stands beside the left column');
  await page.setViewportSize({ width: 900, height: 900 });
  const map = await top_of('svg.skymap');
  const observer = await top_of('text=Observer Location');
  const passes = await top_of('text=/Passes$/');
  assert.ok(map < observer && observer < passes, `order map ${map}, observer ${observer}, passes ${passes}`);
  await shot(page, 'narrow');
  await page.close();
});

test('F1 opens the about screen with the version from the health endpoint', async () => {
  const { version = 'dev' } = await (await fetch(api('/api/v1/health'))).json();
  const { page, errors } = await open_page();
  await page.getByRole('heading', { level: 1, name: 'Orvane' }).waitFor();
  assert.equal(await page.title(), 'Orvane');
  await page.keyboard.press('F1');
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  await page.getByText(`v${version}`, { exact: true }).waitFor();
  await shot(page, 'about');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the live sky: map marks, grouped list and header counts', async () => {
  const { page, errors } = await open_page();
  const counts = page.getByTestId('counts-line');
  await counts.waitFor();
  assert.match(await counts.textContent(), /^· \d+ TLEs · \d+ sats up · \d+ stars up$/);
  await page.getByText(/^updated /).waitFor();

  const sky = await (await fetch(api('/api/v1/sky'))).json();
  const star_marks = await page.locator('svg.skymap .stars circle').count();
  assert.ok(star_marks > 1000, `expected the catalogue on the map, got ${star_marks} star marks`);
  const bodies_up = sky.celestials.filter((c) => c.altitude_deg >= 0).length;
  // A body can cross the horizon between the two reads; allow one.
  const body_marks = await page.locator('svg.skymap g.body').count();
  assert.ok(Math.abs(body_marks - bodies_up) <= 1, `${body_marks} body marks for ${bodies_up} bodies up`);

  await page.getByRole('heading', { level: 3, name: /^Stars \(\d+\)$/ }).waitFor();
  if (sky.celestials.length) await page.getByRole('heading', { level: 3, name: 'Celestial Bodies' }).waitFor();
  // The fixture's geostationary satellites stand above Atlanta at every moment.
  await page.getByRole('heading', { level: 3, name: /^Satellites \(\d+\)$/ }).waitFor({ timeout: 15000 });
  assert.ok((await page.locator('svg.skymap g.satellite').count()) > 0);
  await shot(page, 'sky');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the star list builds only the rows in view, and the keyboard reaches the faintest star', async () => {
  const { page, errors } = await open_page();
  const heading = page.getByRole('heading', { level: 3, name: /^Stars \(\d+\)$/ });
  await heading.waitFor();
  const listed = Number((await heading.textContent()).match(/\d+/)[0]);
  const rows = page.locator('[data-group="stars"] .row');
  assert.ok(listed > 1000 && (await rows.count()) < 200, `${await rows.count()} row elements for ${listed} stars`);

  const list = page.getByRole('listbox', { name: 'Visible Objects' });
  await list.focus();
  await page.keyboard.press('End');
  await page.waitForFunction(() => {
    const p = document.querySelector('[role="listbox"]')?.closest('.panel');
    return p && p.scrollTop > 0 && p.scrollTop + p.clientHeight >= p.scrollHeight - 1;
  });
  await page.waitForTimeout(300);
  // Stars rise and set while we look: the last row is one of the faintest few of the sky.
  const sky = await (await fetch(api('/api/v1/sky'))).json();
  const faintest = [...sky.stars].sort((a, b) => a.mag - b.mag).slice(-10).map((s) => s.name ?? `HIP ${s.hip}`);
  const last = await rows.last().locator('.name').textContent();
  assert.ok(faintest.includes(last), `last row ${last}, faintest stars ${faintest.join(', ')}`);
  assert.equal(await page.locator('#visible-objects-active .name').textContent(), last, 'End chooses the last star');
  // Row and panel are measured in one go inside the page: a sky update (every few seconds) can
  // add or drop a star between two separate reads and move the rows under the measurement.
  const in_view = () => {
    const rows = document.querySelectorAll('[data-group="stars"] .row');
    const panel = document.querySelector('[role="listbox"]')?.closest('.panel');
    if (!rows.length || !panel) return false;
    const box = rows[rows.length - 1].getBoundingClientRect();
    const view = panel.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom + 1;
  };
  await page.waitForFunction(in_view, null, { timeout: 5000 }).catch(() => {});
  assert.ok(await page.evaluate(in_view), 'the last row is in view');
  await shot(page, 'star-list-end');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the pass panel lists passes of the ISS-like satellite and switches to 30 days', { timeout: 120000 }, async () => {
  const { page, errors } = await open_page();
  await page.getByRole('heading', { level: 2, name: 'ISS (ZARYA) Passes' }).waitFor({ timeout: 60000 });
  await page.getByText(/^\d+ passes above 10°$/).waitFor({ timeout: 60000 });
  assert.ok((await page.locator('.pass').count()) > 0, 'the fixture ISS passes over Atlanta within 14 days');

  // One request per question: the sightings carry every pass.
  const asked = [];
  page.on('request', (r) => /\/api\/v1\/(passes|sightings)\//.test(r.url()) && asked.push(r.url()));
  await page.getByRole('button', { name: '30d' }).click();
  await page.getByText('Loading passes...').waitFor({ state: 'detached', timeout: 90000 });
  assert.deepEqual(asked.map((u) => u.replace(/^https?:\/\/[^/]+/, '')), ['/api/v1/sightings/ISS?days=30&min_alt=10']);
  await page.getByText('Loading passes...').waitFor({ state: 'detached', timeout: 90000 });
  await page.getByText(/^\d+ passes above 10°$/).waitFor();
  await shot(page, 'passes');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a ZIP lookup and Save move the observer everywhere', async () => {
  const { page, errors } = await open_page();
  await page.getByTestId('observer-line').filter({ hasNotText: 'loading…' }).waitFor();
  await page.getByRole('heading', { name: /Observer Location/ }).click();
  await page.getByPlaceholder('e.g. 30303').fill('30303');
  await page.getByRole('button', { name: 'Lookup' }).click();
  await wait_for_value(page.getByLabel('Name', { exact: true }), 'ZIP 30303');
  await shot(page, 'observer-form');
  await page.getByRole('button', { name: 'Save' }).click();

  await page.getByText('ZIP 30303 · 33.7528°, -84.3902°').waitFor();
  const observer = await (await fetch(api('/api/v1/observer'))).json();
  assert.equal(observer.name, 'ZIP 30303');
  assert.equal(observer.latitude_deg, 33.7528);
  assert.equal(observer.elevation_m, 0);
  // The next snapshot is computed for the new observer, and the header keeps it.
  await page.waitForTimeout(3500);
  assert.equal(await page.getByTestId('observer-line').textContent(), 'ZIP 30303 · 33.7528°, -84.3902°');
  assert.deepEqual(errors, []);
  await page.close();
  assert.equal((await put_observer(ATLANTA)).status, 200);
});

test('an out-of-range latitude shows the backend reason and changes nothing', async () => {
  const before_save = await (await fetch(api('/api/v1/observer'))).json();
  const { page } = await open_page();
  await page.getByRole('heading', { name: /Observer Location/ }).click();
  await page.getByLabel('Latitude (°N)').fill('95');
  await page.getByRole('button', { name: 'Save' }).click();
  const reason = page.getByRole('alert').filter({ hasText: /latitude/ });
  await reason.waitFor();
  await shot(page, 'observer-error');
  assert.deepEqual(await (await fetch(api('/api/v1/observer'))).json(), before_save);
  await page.close();
});

/** Counts the pixels of a PNG whose blue exceeds their red, decoded by the browser itself. */
async function pixels_bluer_than_red(page, png) {
  return page.evaluate(async (b64) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const { data } = ctx.getImageData(0, 0, img.width, img.height);
    let bluer = 0;
    let lit = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 2] > data[i]) bluer++;
      if (data[i] > 40) lit++;
    }
    return { bluer, lit, total: data.length / 4 };
  }, png.toString('base64'));
}

test('hovering a star shows its card', async () => {
  const { page, errors } = await open_page();
  await page.getByTestId('counts-line').waitFor();
  // A bright star well inside the horizon, so its card has room.
  const sky = await (await fetch(api('/api/v1/sky'))).json();
  const star = sky.stars.filter((s) => s.altitude_deg > 20 && s.altitude_deg < 80).sort((a, b) => a.mag - b.mag)[0];
  // The pointer goes to the mark's place: by day a star's mark is not drawn (nor laid out),
  // and it is found from the pointer's position all the same.
  const at = await page.locator(`svg.skymap .stars circle[data-key="${star.hip}"]`).evaluate((c) => {
    const p = new DOMPoint(Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))).matrixTransform(c.parentElement.getScreenCTM());
    return { x: p.x, y: p.y };
  });
  await page.mouse.move(at.x, at.y);
  const card = page.getByRole('tooltip');
  await card.waitFor();
  const text = await card.textContent();
  assert.match(text, new RegExp(star.name ?? `HIP ${star.hip}`));
  assert.match(text, /Star/);
  assert.match(text, /Altitude \d+\.\d°/);
  assert.match(text, /Azimuth \d+\.\d° (N|NE|E|SE|S|SW|W|NW)/);
  assert.match(text, /Magnitude -?\d+\.\d\d/);
  await shot(page, 'hover-card');
  await page.mouse.move(5, 5);
  await card.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
});

test('N turns the page red: no pixel of the map bluer than red; N again brings the day palette back', async () => {
  const { page, errors } = await open_page();
  await page.getByTestId('counts-line').waitFor();
  const map = page.locator('svg.skymap');
  const day = await pixels_bluer_than_red(page, await map.screenshot());
  assert.ok(day.bluer > day.total / 2, 'the day palette is blue');

  await page.keyboard.press('n');
  await page.locator('html[data-palette="night"]').waitFor();
  await page.waitForTimeout(100);
  const night = await pixels_bluer_than_red(page, await map.screenshot());
  assert.equal(night.bluer, 0, `${night.bluer} of ${night.total} map pixels have more blue than red`);
  assert.ok(night.lit > 100, 'stars and labels are still drawn');
  await page.getByTestId('counts-line').waitFor();
  await shot(page, 'night');

  // Remembered across a reload, and switched off from the options menu.
  await page.reload();
  await page.locator('html[data-palette="night"]').waitFor();
  await page.getByRole('button', { name: 'Map options' }).click();
  await page.getByRole('switch', { name: /Night mode/ }).click();
  await page.locator('html:not([data-palette])').waitFor();
  // Typing in a field never switches it.
  await page.getByRole('button', { name: /Observer Location/ }).click();
  await page.getByLabel('Name', { exact: true }).press('n');
  assert.equal(await page.locator('html[data-palette="night"]').count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a click on a row of the object list rings its mark for 3 s', async () => {
  const { page, errors } = await open_page();
  await page.getByRole('heading', { level: 3, name: /^Stars \(\d+\)$/ }).waitFor();
  const row = page.locator('[data-group="stars"] .row').first();
  const hip = await row.getAttribute('data-key');
  await row.click();
  const ring = page.getByTestId('map-ring');
  await ring.waitFor();
  // Read together: a snapshot may move both between two reads.
  const [at_ring, at_mark] = await page.evaluate((key) => {
    const place = (el) => [el.getAttribute('cx'), el.getAttribute('cy')];
    return [place(document.querySelector('[data-testid="map-ring"]')), place(document.querySelector(`svg.skymap .stars circle[data-key="${key}"]`))];
  }, hip);
  assert.deepEqual(at_ring, at_mark);
  await shot(page, 'list-ring');
  await ring.waitFor({ state: 'detached', timeout: 4500 });
  assert.deepEqual(errors, []);
  await page.close();
});

test(
  "C shows the constellation figures, their lines ending on the stars of the map; C again hides them",
  async () => {
    const { page, errors } = await open_page();
    await page.getByTestId("counts-line").waitFor();
    assert.equal(
      await page.locator("svg.skymap g.constellations").count(),
      0,
      "off by default",
    );
    await page.keyboard.press("c");
    const lines = page.locator("svg.skymap g.constellations line");
    await lines.first().waitFor();
    const { ends, stars } = await page.evaluate(() => {
      const n = (el, a) => Number(el.getAttribute(a));
      const ends = [
        ...document.querySelectorAll("svg.skymap g.constellations line"),
      ].flatMap((l) => [
        [n(l, "x1"), n(l, "y1")],
        [n(l, "x2"), n(l, "y2")],
      ]);
      const stars = [
        ...document.querySelectorAll("svg.skymap .stars circle"),
      ].map((c) => [n(c, "cx"), n(c, "cy")]);
      return { ends, stars };
    });
    assert.ok(ends.length > 20, `${ends.length / 2} lines drawn`);
    assert.ok(
      (await page.locator("svg.skymap g.constellations text").count()) > 3,
      "names are written",
    );
    // A figure's vertices are catalogue stars: apart from the cuts at the horizon (radius 320
    // around the centre), nearly every end sits on a star mark of the same map.
    const on_horizon = ([x, y]) =>
      Math.abs(Math.hypot(x - 360, y - 360) - 320) < 0.5;
    const on_star = ([x, y]) =>
      stars.some(([sx, sy]) => Math.hypot(x - sx, y - sy) < 1.5);
    const inner = ends.filter((e) => !on_horizon(e));
    const matched = inner.filter(on_star).length;
    assert.ok(
      matched >= 0.95 * inner.length,
      `${matched} of ${inner.length} line ends are on a star`,
    );
    await shot(page, "constellations");

    await page.keyboard.press("c");
    await page
      .locator("svg.skymap g.constellations")
      .waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  },
);
