// The chart as seen looking up: the option flips east to the left, keeps every label
// readable, and is remembered; the default chart is the usual one.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch_browser } from './browser.mjs';
import { BASE } from './server.mjs';

const OUT = process.env.E2E_OUTPUT ?? 'test-output';

let browser;
before(async () => {
  browser = await launch_browser();
});
after(async () => {
  await browser?.close();
});

/** Screen x of the compass letter E and of the Sun or a planet's mark and label. */
async function east_and_body(page) {
  return page.evaluate(() => {
    const east = [...document.querySelectorAll('svg.skymap text.compass')].find((t) => t.textContent === 'E');
    const body = document.querySelector('svg.skymap .bodies g');
    const box = (el) => el?.getBoundingClientRect();
    return { east: box(east).x, map: box(document.querySelector('svg.skymap')), mark: box(body?.querySelector('circle')), label: box(body?.querySelector('text')) };
  });
}

test('the orientation option puts east on the left and keeps the labels readable', async () => {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(BASE);
  await page.locator('svg.skymap .bodies g').first().waitFor({ timeout: 30000 });
  const before_flip = await east_and_body(page);
  assert.ok(before_flip.east > before_flip.map.x + before_flip.map.width / 2, 'east starts on the right');

  await page.getByRole('button', { name: 'Map options' }).click();
  await page.getByRole('switch', { name: /as seen looking up/ }).check();
  const flipped = await east_and_body(page);
  assert.ok(flipped.east < flipped.map.x + flipped.map.width / 2, 'east is on the left');
  // The body's mark moves to the mirror place; its label stays as wide as before (not squashed or flipped away).
  const centre = before_flip.map.x + before_flip.map.width / 2;
  const mirrored_x = 2 * centre - (before_flip.mark.x + before_flip.mark.width / 2);
  assert.ok(Math.abs(flipped.mark.x + flipped.mark.width / 2 - mirrored_x) < 3, 'the mark is at its mirror place');
  assert.ok(Math.abs(flipped.label.width - before_flip.label.width) < 1);
  await page.keyboard.press('Escape');
  await page.screenshot({ path: join(OUT, 'orientation-looking-up.png') });

  // Remembered across a reload.
  await page.reload();
  await page.locator('svg.skymap .bodies g').first().waitFor({ timeout: 30000 });
  assert.ok((await east_and_body(page)).east < flipped.map.x + flipped.map.width / 2);
  await page.getByRole('button', { name: 'Map options' }).click();
  await page.getByRole('switch', { name: /as seen looking up/ }).uncheck();
  assert.deepEqual(errors, []);
  await page.close();
});
