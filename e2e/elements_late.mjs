// The element service unreachable when the program starts and answering a little later: the
// pass panel says why it has nothing, then lists the passes by itself once the element sets
// arrive, with no click and nothing in the console but the expected failed loads. Run by
// e2e/run.sh against a server of its own (ORVANE_ELEMENT_RETRY_S short, the fixture failing).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch_browser } from './browser.mjs';

const BASE = process.env.ORVANE_URL ?? 'http://127.0.0.1:13742/';
const OUT = process.env.E2E_OUTPUT ?? 'test-output';
const FIXTURE = process.env.FIXTURE_URL;

test('elements that arrive late: the panel waits with the reason, then shows the passes by itself', { timeout: 120000 }, async () => {
  assert.ok(FIXTURE, 'FIXTURE_URL names the element-service fixture');
  const browser = await launch_browser();
  try {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('console', (m) => m.type() === 'error' && !/Failed to load resource/.test(m.text()) && errors.push(m.text()));
    await page.goto(BASE);
    const waiting = page.getByText(/^Waiting for satellite data — the element service could not be reached; next try /);
    await waiting.waitFor({ timeout: 30000 });
    await page.screenshot({ path: join(OUT, 'elements-waiting.png') });
    assert.equal(await page.getByText(/not found/).count(), 0, 'no "not found" while the list is empty');

    const set = await fetch(new URL('/control/mode', FIXTURE), { method: 'POST', body: 'ok' });
    assert.equal(set.status, 200);
    // The server retries within seconds; the snapshot's count turns non-zero and the panel asks again.
    await page.getByText(/^\d+ passes above 10°$/).waitFor({ timeout: 60000 });
    assert.ok((await page.locator('.pass').count()) > 0);
    assert.equal(await waiting.count(), 0);
    await page.screenshot({ path: join(OUT, 'elements-arrived.png') });
    assert.deepEqual(errors, [], 'the console holds nothing but failed loads');
    await page.close();
  } finally {
    await browser.close();
  }
});
