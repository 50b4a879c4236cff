import { expect, test } from 'vitest';
import { DEFAULT_SETTINGS, SettingsState, parse_satellites, settings_body } from './settings.svelte.js';
import { table_fetch } from './test_fakes.js';

const stored = {
  remember_location: true,
  offline_elements: false,
  alerts: { enabled: true, satellites: ['ISS (ZARYA)', '25544'], minutes_before: 10, visible_only: true },
};

test.each([
  ['', []],
  ['ISS\n\n  HST  \nISS\n25544', ['ISS', 'HST', '25544']],
  ['NOAA 19, METEOR', ['NOAA 19, METEOR']],
])('satellites %j read as %j', (text, names) => {
  expect(parse_satellites(text)).toEqual(names);
});

test.each([
  ['', false, '"tonight_max_mag":null,"transits":false'],
  ['3', true, '"tonight_max_mag":3,"transits":true'],
  ['-1', false, '"tonight_max_mag":-1,"transits":false'],
])('the body holds every member in the documented order (tonight %j, transits %s)', (tonight_choice, transit_alerts, added) => {
  const body = settings_body({
    remember_location: true,
    offline_elements: false,
    alerts_enabled: true,
    satellites_text: 'ISS\nHST',
    minutes_before: 7,
    visible_only: false,
    tonight_choice,
    transit_alerts,
  });
  expect(body).toBe(
    `{"remember_location":true,"offline_elements":false,"alerts":{"enabled":true,"satellites":["ISS","HST"],"minutes_before":7,"visible_only":false,${added}}}`,
  );
});

test('an answer that leaves out the added alerts reads them as off; one that has them fills them', async () => {
  const older = (table_fetch({ '/api/v1/settings': [200, stored] }), new SettingsState());
  await older.load();
  expect([older.tonight_choice, older.transit_alerts]).toEqual(['', false]);
  const newer =
    (table_fetch({ '/api/v1/settings': [200, { ...stored, alerts: { ...stored.alerts, tonight_max_mag: 3.5, transits: true } }] }), new SettingsState());
  await newer.load();
  expect([newer.tonight_choice, newer.transit_alerts]).toEqual(['3.5', true]);
});

test('load fills the fields; a failed load keeps everything off and says why', async () => {
  const ok = (table_fetch({ '/api/v1/settings': [200, stored] }), new SettingsState());
  await ok.load();
  expect([ok.remember_location, ok.alerts_enabled, ok.satellites_text, ok.minutes_before, ok.visible_only]).toEqual([
    true,
    true,
    'ISS (ZARYA)\n25544',
    10,
    true,
  ]);

  const down = (table_fetch({ '/api/v1/settings': new TypeError('Failed to fetch') }), new SettingsState());
  expect(await down.load()).toBe(DEFAULT_SETTINGS);
  expect(down.error).toBe('Settings could not be read: Failed to fetch');
  expect(down.remember_location).toBe(false);
});

test('save sends PUT, hands the stored settings on, and asks for notifications only with alerts on', async () => {
  const net = table_fetch((url, init) => [200, JSON.parse(init.body)]);
  const saved = [];
  let asked = 0;
  const s = new SettingsState({ ask_permission: async () => (asked++, 'denied'), on_saved: (x) => saved.push(x) });
  s.remember_location = true;
  await s.save();
  expect(asked).toBe(0);
  expect(net.calls[0].init.method).toBe('PUT');
  expect(net.calls[0].init.headers['content-type']).toBe('application/json');
  expect(saved[0].remember_location).toBe(true);

  s.alerts_enabled = true;
  s.satellites_text = 'ISS';
  await s.save();
  expect(asked).toBe(1);
  expect(s.note).toBe('Notifications are blocked for this page, so alerts cannot be shown.');
  expect(saved[1].alerts).toEqual({ enabled: true, satellites: ['ISS'], minutes_before: 5, visible_only: false, tonight_max_mag: null, transits: false });
  expect(s.saving).toBe(false);

  // Tonight's alerts alone need the permission as much.
  s.alerts_enabled = false;
  s.tonight_choice = '2';
  await s.save();
  expect(asked).toBe(2);
  expect(saved[2].alerts.tonight_max_mag).toBe(2);
});

test('settings in effect but not kept: the stored settings apply and the page says what was not saved', async () => {
  const saved = [];
  const answer = { ...stored, saved: false, reason: 'the location could not be saved: No space left on device' };
  table_fetch(() => [200, answer]);
  const s = new SettingsState({ on_saved: (x) => saved.push(x) });
  await s.save();
  expect(saved).toEqual([stored]);
  expect(s.saved).toEqual(stored);
  expect(s.error).toBe('In use, but not saved for the next start: the location could not be saved: No space left on device');
});

test.each([
  [[400, '"alerts.minutes_before" must be a whole number from 1 to 60'], '"alerts.minutes_before" must be a whole number from 1 to 60'],
  [[500, ''], 'Error'],
  [new TypeError('Failed to fetch'), 'Failed to fetch'],
])('a refused save (%j) shows %j and keeps the stored settings', async (answer, error) => {
  const saved = [];
  table_fetch(() => answer);
  const s = new SettingsState({ on_saved: (x) => saved.push(x) });
  s.minutes_before = 90;
  await s.save();
  expect(s.error).toBe(error);
  expect(saved).toEqual([]);
  expect(s.saved).toBe(DEFAULT_SETTINGS);
});

test('Escape closes an open section and does nothing else', () => {
  const s = new SettingsState();
  s.handle_key({ key: 'Escape' });
  expect(s.open).toBe(false);
  s.toggle();
  s.handle_key({ key: 'Enter' });
  expect(s.open).toBe(true);
  s.handle_key({ key: 'Escape' });
  expect(s.open).toBe(false);
});
