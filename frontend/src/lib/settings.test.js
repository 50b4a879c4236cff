import { expect, test } from 'vitest';
import { DEFAULT_SETTINGS, SettingsState as FormState, parse_satellites, settings_members } from './settings.svelte.js';
import { SettingsStore } from './state/settings.svelte.js';
import { table_fetch } from './test_fakes.js';

// Each form with an owner of its own: the page's one would carry a document from test to test.
/** @param {ConstructorParameters<typeof FormState>[0]} [options] */
const SettingsState = class extends FormState {
  constructor(options = {}) {
    super({ store: new SettingsStore(), ...options });
  }
};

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
  const body = JSON.stringify(
    settings_members({
      remember_location: true,
      offline_elements: false,
      alerts_enabled: true,
      satellites_text: 'ISS\nHST',
      minutes_before: 7,
      visible_only: false,
      tonight_choice,
      transit_alerts,
    }),
  );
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

test('save sends the whole document, takes the stored settings, and asks for notifications only with alerts on', async () => {
  const net = table_fetch((url, init) => [200, init ? JSON.parse(init.body) : { ...DEFAULT_SETTINGS, time_zone: 'Europe/Paris' }]);
  let asked = 0;
  const s = new SettingsState({ ask_permission: async () => (asked++, 'denied') });
  await s.load();
  s.remember_location = true;
  await s.save();
  expect(asked).toBe(0);
  const put = net.calls[1];
  expect(put.init.method).toBe('PUT');
  expect(put.init.headers['content-type']).toBe('application/json');
  // A member the form does not show goes back as it was.
  expect(JSON.parse(put.init.body).time_zone).toBe('Europe/Paris');
  expect(s.saved.remember_location).toBe(true);
  expect(s.confirmation).toBe('Saved');

  s.alerts_enabled = true;
  s.satellites_text = 'ISS';
  await s.save();
  expect(asked).toBe(1);
  expect(s.note).toBe('Notifications are blocked for this page, so alerts cannot be shown.');
  expect(s.saved.alerts).toEqual({ enabled: true, satellites: ['ISS'], minutes_before: 5, visible_only: false, tonight_max_mag: null, transits: false });
  expect(s.saving).toBe(false);

  // Tonight's alerts alone need the permission as much.
  s.alerts_enabled = false;
  s.tonight_choice = '2';
  await s.save();
  expect(asked).toBe(2);
  expect(s.saved.alerts.tonight_max_mag).toBe(2);
});

test('settings in effect but not kept: the stored settings apply and the page says what was not saved', async () => {
  const answer = { ...stored, saved: false, reason: 'the location could not be saved: No space left on device' };
  table_fetch((url, init) => [200, init ? answer : DEFAULT_SETTINGS]);
  const s = new SettingsState();
  await s.load();
  await s.save();
  expect(s.saved).toEqual(stored);
  expect(s.remember_location).toBe(true);
  expect(s.error).toBe('In use, but not saved for the next start: the location could not be saved: No space left on device');
});

test.each([
  [[400, '"alerts.minutes_before" must be a whole number from 1 to 60'], '"alerts.minutes_before" must be a whole number from 1 to 60'],
  [[500, ''], 'Error'],
  [new TypeError('Failed to fetch'), 'Failed to fetch'],
])('a refused save (%j) shows %j and keeps the stored settings', async (answer, error) => {
  table_fetch((url, init) => (init ? answer : [200, DEFAULT_SETTINGS]));
  const s = new SettingsState();
  await s.load();
  s.minutes_before = 90;
  await s.save();
  expect(s.error).toBe(error);
  expect(s.saved).toEqual(DEFAULT_SETTINGS);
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

test('reopened, the form keeps what was typed, unless the settings were changed elsewhere meanwhile', async () => {
  table_fetch((url, init) => [200, init ? JSON.parse(init.body) : DEFAULT_SETTINGS]);
  const store = new SettingsStore();
  const s = new FormState({ store });
  await s.load();
  s.toggle();
  s.minutes_before = 12;
  s.toggle();
  s.toggle();
  expect(s.minutes_before).toBe(12);
  s.toggle();
  await store.update({ time_zone: 'Europe/Paris', remember_location: true });
  s.toggle();
  expect([s.minutes_before, s.remember_location]).toEqual([5, true]);
});
