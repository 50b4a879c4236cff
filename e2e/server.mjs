// The server the end-to-end tests talk to (e2e/run.sh starts it, fed by the element-service
// fixture), and what every test file asks of it before it starts.
import assert from 'node:assert/strict';

export const BASE = process.env.ORVANE_URL ?? 'http://127.0.0.1:13742/';

/** The address of `path` on the server. */
export const api = (path) => new URL(path, BASE).href;

/** Waits until the server has element sets from the fixture (at most 20 s). */
export async function elements_arrived() {
  for (let i = 0; i < 100; i++) {
    const status = await (await fetch(api('/api/v1/tle/status'))).json();
    if (status.count > 0) return;
    await new Promise((res) => setTimeout(res, 200));
  }
  assert.fail('no element sets within 20 s from the element-service fixture');
}

/** Opens the page in `page` with nothing remembered from an earlier test, and waits for its
 * first sky. */
export async function open_fresh(page) {
  await page.goto(BASE);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await page.getByTestId('counts-line').waitFor();
}
