import { describe, expect, test } from 'vitest';
import { ObserverFormState, observer_body } from './observer_form.svelte.js';
import { table_fetch } from './test_fakes.js';

const TABLE = { '00601': [18.1806, -66.75], 30303: [33.7528, -84.3902] };

function form_with(answer) {
  const net = table_fetch(answer);
  return { form: new ObserverFormState(), net };
}

describe('ZIP lookup', () => {
  test.each([
    ['30303', { latitude: 33.7528, longitude: -84.3902, elevation: 0, name: 'ZIP 30303', error: null }],
    ['00601', { latitude: 18.1806, longitude: -66.75, elevation: 0, name: 'ZIP 00601', error: null }],
    ['99999', { latitude: 33.749, longitude: -84.388, elevation: 320, name: 'Atlanta, GA', error: 'ZIP 99999 not found' }],
    ['abcde', { name: 'Atlanta, GA', error: 'ZIP abcde not found' }],
  ])('%s', async (zip, expected) => {
    const { form } = form_with(() => [200, TABLE]);
    form.zip = zip;
    await form.lookup();
    expect(form).toMatchObject(expected);
  });

  test('a fetch failure changes nothing and says nothing; the next lookup fetches again', async () => {
    const { form, net } = form_with((url, init, n) => (n === 1 ? new TypeError('offline') : [200, TABLE]));
    form.zip = '30303';
    await form.lookup();
    expect(form).toMatchObject({ name: 'Atlanta, GA', error: null, zip_loading: false });
    await form.lookup();
    expect(form.name).toBe('ZIP 30303');
    expect(net.calls).toHaveLength(2);
  });

  test.each([
    ['a server error', [500, 'boom']],
    ['a body that is not JSON', [200, '<html>']],
  ])('%s leaves the table unloaded', async (_, answer) => {
    const { form, net } = form_with((url, init, n) => (n === 1 ? answer : [200, TABLE]));
    form.zip = '00601';
    await form.lookup();
    expect(form.name).toBe('Atlanta, GA');
    await form.lookup();
    expect(form.name).toBe('ZIP 00601');
    expect(net.calls).toHaveLength(2);
  });

  test('two lookups, one fetch', async () => {
    const { form, net } = form_with(() => [200, TABLE]);
    form.zip = '30303';
    await form.lookup();
    form.zip = '00601';
    await form.lookup();
    expect(net.calls.map((c) => c.url)).toEqual(['/zipcodes.json']);
  });

  test('Lookup is disabled unless exactly five characters are typed', async () => {
    const { form, net } = form_with(() => [200, TABLE]);
    form.zip = '3030';
    expect(form.lookup_disabled).toBe(true);
    await form.lookup();
    expect(net.calls).toHaveLength(0);
    form.zip = '30303';
    expect(form.lookup_disabled).toBe(false);
  });
});

test.each([
  [{ name: 'Home', latitude: 51.5, longitude: -0.12, elevation: 35 }, '{"name":"Home","latitude_deg":51.5,"longitude_deg":-0.12,"elevation_m":35}'],
  [{ name: 'X', latitude: 95, longitude: null, elevation: undefined }, '{"name":"X","latitude_deg":95,"longitude_deg":0,"elevation_m":0}'],
])('PUT body for %j', (fields, body) => {
  expect(observer_body(fields)).toBe(body);
});

describe('save', () => {
  const saved = { name: 'ZIP 30303', latitude_deg: 33.7528, longitude_deg: -84.3902, elevation_m: 0.0 };

  test('success: PUT as JSON, hands the answer back and folds', async () => {
    const { form, net } = form_with(() => [200, saved]);
    form.folded = false;
    const got = [];
    await form.save((o) => got.push(o));
    expect(net.calls[0].init).toMatchObject({ method: 'PUT', headers: { 'content-type': 'application/json' } });
    expect(got).toEqual([saved]);
    expect(form).toMatchObject({ folded: true, saving: false, error: null });
  });

  test('in use but not kept: hands the observer on without the report, says why, stays unfolded', async () => {
    const { form } = form_with(() => [200, { ...saved, saved: false, reason: 'cannot rename over observer.json: Read-only file system' }]);
    form.folded = false;
    const got = [];
    await form.save((o) => got.push(o));
    expect(got).toEqual([saved]);
    expect(form.error).toBe('In use, but not saved for the next start: cannot rename over observer.json: Read-only file system');
    expect(form).toMatchObject({ folded: false, saving: false });
  });

  test.each([
    ['the reason from the answer', () => [400, 'latitude_deg must be between -90 and 90'], 'latitude_deg must be between -90 and 90'],
    ['"Error" for an empty answer', () => [405, ''], 'Error'],
    ['the failure message', () => new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['a 2xx body that is no JSON', () => [200, 'not json'], /unreadable answer/],
  ])('failure shows %s and stays unfolded', async (_, answer, error) => {
    const { form } = form_with(answer);
    form.folded = false;
    let called = false;
    await form.save(() => (called = true));
    expect(form.error).toMatch(error);
    expect(form).toMatchObject({ folded: false, saving: false });
    expect(called).toBe(false);
  });
});

test('no observer leaves the fields as they are; an observer fills them all', () => {
  const { form } = form_with(() => [200, {}]);
  form.copy_in(null);
  expect(form.name).toBe('Atlanta, GA');
  form.copy_in({ name: 'Home', latitude_deg: 51.5, longitude_deg: -0.12, elevation_m: 35.0 });
  expect(form).toMatchObject({ name: 'Home', latitude: 51.5, longitude: -0.12, elevation: 35 });
});
