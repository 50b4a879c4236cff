import { afterEach, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import SkyPage from './SkyPage.svelte';
import SettingsOverlay from './SettingsOverlay.svelte';
import { stub_event_source, table_fetch } from '../lib/test_fakes.js';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const off = { remember_location: false, offline_elements: false, alerts: { enabled: false, satellites: [], minutes_before: 5, visible_only: false } };
const settle = () => new Promise((r) => setTimeout(r, 0));

async function mount_page() {
  const net = table_fetch((url, init) => {
    if (url === '/api/v1/settings') return [200, init?.method === 'PUT' ? JSON.parse(init.body) : off];
    return [503, ''];
  });
  stub_event_source();
  render(SkyPage, {});
  await settle();
  return net;
}

test('the header button opens Settings; Escape closes it; focus lands in the form', async () => {
  await mount_page();
  expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
  await fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  await settle();
  const dialog = screen.getByRole('dialog', { name: 'Settings' });
  expect(document.activeElement).toBe(screen.getByLabelText(/Remember my location/));
  expect(dialog.contains(document.activeElement)).toBe(true);
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
});

test('the minutes field says its range before anything is typed in it', async () => {
  await mount_page();
  await fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  await settle();
  const minutes = screen.getByRole('spinbutton', { name: /Minutes before/ });
  expect(minutes.getAttribute('min')).toBe('1');
  expect(minutes.getAttribute('max')).toBe('60');
  const said = document.getElementById(minutes.getAttribute('aria-describedby') ?? '');
  expect(said?.textContent).toBe('(1 to 60)');
  expect(said?.checkVisibility?.() ?? true).toBe(true);
});

test('Escape with unsaved changes asks first: a second Escape keeps editing, "Discard changes" closes', async () => {
  await mount_page();
  await fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  await settle();
  const minutes = screen.getByRole('spinbutton', { name: /Minutes before/ });
  await fireEvent.input(minutes, { target: { value: '12' } });
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
  expect(screen.getByRole('alertdialog', { name: 'Unsaved changes' }).textContent).toContain('Close without saving your changes?');
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.queryByRole('alertdialog')).toBeNull();
  expect(/** @type {HTMLInputElement} */ (screen.getByRole('spinbutton', { name: /Minutes before/ })).value).toBe('12');
  await fireEvent.keyDown(window, { key: 'Escape' });
  await fireEvent.click(screen.getByRole('button', { name: 'Discard changes' }));
  expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();

  // Discarded means gone: the form opens again with what is saved, and nothing to ask.
  await fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  await settle();
  expect(/** @type {HTMLInputElement} */ (screen.getByRole('spinbutton', { name: /Minutes before/ })).value).toBe('5');
  await fireEvent.keyDown(window, { key: 'Escape' });
  expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
});

test('the about screen leads to Settings', async () => {
  await mount_page();
  await fireEvent.keyDown(window, { key: 'F1' });
  const about = screen.getByRole('dialog', { name: 'About Orvane' });
  await fireEvent.click(about.querySelector('button'));
  expect(screen.queryByRole('dialog', { name: 'About Orvane' })).toBeNull();
  expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
});

test('saving sends the switches and a refusal is shown', async () => {
  const net = table_fetch((url, init) => (init?.method === 'PUT' ? [400, '"alerts.satellites" must hold at most 20 entries'] : [200, off]));
  render(SettingsOverlay, { ask_permission: async () => 'granted' });
  await settle();
  expect(screen.queryByRole('dialog')).toBeNull();
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  cleanup();

  const view = render(SettingsOverlay, { ask_permission: async () => 'granted' });
  await settle();
  view.component.toggle();
  await tick();
  await fireEvent.click(screen.getByLabelText(/Keep satellite data/));
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await settle();
  const put = net.calls.find((c) => c.init?.method === 'PUT');
  expect(JSON.parse(put.init.body).offline_elements).toBe(true);
  expect(screen.getByRole('alert').textContent).toBe('"alerts.satellites" must hold at most 20 entries');
});

test('groups and satellites by number: chosen, added, removed, sent, and unknown numbers marked', async () => {
  const stored = { ...off, groups: ['visual'], watch: [999999] };
  const status = {
    source: 'download',
    sources: [
      { kind: 'group', name: 'visual', not_found: false },
      { kind: 'watch', name: '999999', not_found: true },
    ],
  };
  const net = table_fetch((url, init) => {
    if (url === '/api/v1/tle/status') return [200, status];
    return [200, init?.method === 'PUT' ? JSON.parse(init.body) : stored];
  });
  const view = render(SettingsOverlay, { ask_permission: async () => 'granted' });
  await settle();
  view.component.toggle();
  await settle();

  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Bright satellites')).checked).toBe(true);
  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Space stations')).checked).toBe(false);
  const list = screen.getByRole('list', { name: 'Added satellites' });
  expect(list.textContent).toContain('999999');
  expect(list.textContent).toContain('not known to the element service');

  await fireEvent.click(screen.getByLabelText('Recent launches (30 days)'));
  await fireEvent.click(screen.getByLabelText('Space stations'));
  const field = /** @type {HTMLInputElement} */ (screen.getByLabelText(/Add satellite by number/));
  for (const [typed, error] of [
    ['abc', 'A catalogue number is a whole number from 1 to 999999999.'],
    ['0', 'A catalogue number is a whole number from 1 to 999999999.'],
    ['1000000000', 'A catalogue number is a whole number from 1 to 999999999.'],
    ['999999', '999999 is already in the list.'],
  ]) {
    await fireEvent.input(field, { target: { value: typed } });
    await fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alert').textContent).toBe(error);
  }
  await fireEvent.input(field, { target: { value: ' 25544 ' } });
  await fireEvent.keyDown(field, { key: 'Enter' });
  expect(screen.queryByRole('alert')).toBeNull();
  expect(field.value).toBe('');
  await fireEvent.click(screen.getByRole('button', { name: 'Remove 999999' }));

  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await settle();
  const put = net.calls.find((c) => c.init?.method === 'PUT');
  const body = JSON.parse(put.init.body);
  // In the order shown, whatever the order of the clicks.
  expect(body.groups).toEqual(['visual', 'stations', 'last-30-days']);
  expect(body.watch).toEqual([25544]);
  expect(screen.getByRole('list', { name: 'Added satellites' }).textContent).toContain('25544');
});

test('an answer without the source members means the default group and no numbers', async () => {
  table_fetch((url) => (url === '/api/v1/tle/status' ? [503, ''] : [200, off]));
  const view = render(SettingsOverlay, {});
  await settle();
  view.component.toggle();
  await settle();
  expect(/** @type {HTMLInputElement} */ (screen.getByLabelText('Bright satellites')).checked).toBe(true);
  expect(screen.queryByRole('list', { name: 'Added satellites' })).toBeNull();
});

test('each chosen group says its count or why it failed; added numbers show their names', async () => {
  const stored = { ...off, groups: ['visual', 'starlink', 'gnss'], watch: [25544, 999999] };
  const status = {
    source: 'download',
    sources: [
      { kind: 'group', name: 'visual', count: 160, not_found: false, error: null, last_success_utc: '2027-01-04T10:00:00Z' },
      {
        kind: 'group',
        name: 'starlink',
        count: 0,
        not_found: true,
        error: 'no element sets in the answer (44 bytes, text/plain): Invalid query: "GROUP=starlink&FORMAT=tle"',
      },
      { kind: 'group', name: 'gnss', count: 31, not_found: false, error: 'HTTP 500', last_success_utc: '2027-01-04T04:00:00Z' },
      { kind: 'watch', name: '25544', count: 1, not_found: false },
      { kind: 'watch', name: '999999', count: 0, not_found: true },
    ],
  };
  table_fetch((url) => {
    if (url === '/api/v1/tle/status') return [200, status];
    if (url === '/api/v1/satellites') return [200, [{ name: 'ISS (ZARYA)', norad_id: 25544 }]];
    return [200, stored];
  });
  const view = render(SettingsOverlay, { ask_permission: async () => 'granted' });
  await settle();
  view.component.toggle();
  await settle();
  await settle();
  const failed = screen.getAllByTestId('group-failed').map((p) => p.textContent);
  expect(failed).toEqual(["Starlink: the service answered 'Invalid query'", 'Navigation (GNSS): download failed (HTTP 500); 31 satellites kept from before']);
  expect(screen.getByText('160 satellites')).toBeTruthy();
  const list = screen.getByRole('list', { name: 'Added satellites' });
  expect(list.querySelector('li')?.textContent).toContain('25544');
  expect(list.querySelector('li')?.textContent).toContain('ISS (ZARYA)');
  expect(list.textContent).toContain('not known to the element service');
  // A group not chosen says nothing.
  await fireEvent.click(screen.getByLabelText('Starlink'));
  expect(screen.getAllByTestId('group-failed')).toHaveLength(1);
});

test('an alert name that matches no satellite is refused as it is typed, and Save does not send it', async () => {
  const net = table_fetch((url, init) => {
    if (url === '/api/v1/tle/status') return [200, { source: 'download', sources: [] }];
    if (url === '/api/v1/satellites')
      return [
        200,
        [
          { name: 'ISS (ZARYA)', norad_id: 25544 },
          { name: 'CSS (TIANHE)', norad_id: 48274 },
        ],
      ];
    return [200, init?.method === 'PUT' ? JSON.parse(init.body) : off];
  });
  const view = render(SettingsOverlay, { ask_permission: async () => 'granted' });
  await settle();
  view.component.toggle();
  await settle();
  await settle();
  const names = screen.getByRole('textbox', { name: /Satellites, one per line/ });
  await fireEvent.input(names, { target: { value: 'ISS\nHUBBLE' } });
  expect(screen.getByRole('alert').textContent).toBe('No satellite in the list matches “HUBBLE”: write part of its listed name or its catalogue number.');
  expect(names.getAttribute('aria-invalid')).toBe('true');
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await settle();
  expect(net.calls.some((c) => c.init?.method === 'PUT')).toBe(false);
  expect(screen.getByText('Not saved: a satellite name above matches no satellite.')).toBeTruthy();

  await fireEvent.input(names, { target: { value: 'ISS\ntianhe\n48274' } });
  expect(screen.queryByRole('alert')).toBeNull();
  await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
  await settle();
  const put = net.calls.find((c) => c.init?.method === 'PUT');
  expect(JSON.parse(put.init.body).alerts.satellites).toEqual(['ISS', 'tianhe', '48274']);
  expect(screen.queryByText(/Not saved/)).toBeNull();
});
