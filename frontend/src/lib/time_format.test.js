import { afterEach, expect, test } from 'vitest';
import { clock_text, day_text, instant_of_wall, offset_at, same_day, wall_fields, zone_label } from './time_format.js';
import { read_offsets, zone as shown_zone } from './state/zone.svelte.js';

// Offsets as the backend answers them for Europe/London across the October change and for
// Asia/Kolkata, whose tz abbreviation is a number.
const LONDON = {
  name: 'Europe/London',
  offsets: [
    { from_utc: '2026-10-20T00:00:00Z', offset_s: 3600, abbreviation: 'BST' },
    { from_utc: '2026-10-25T01:00:00Z', offset_s: 0, abbreviation: 'GMT' },
  ],
};
const KOLKATA = { name: 'Asia/Kolkata', offsets: [{ from_utc: '2026-10-20T00:00:00Z', offset_s: 19800, abbreviation: '+0530' }] };
const TO_MS = Date.parse('2026-11-20T00:00:00Z');

function show(answer) {
  shown_zone.name = answer.name;
  shown_zone.offsets = read_offsets(answer);
  shown_zone.to_ms = TO_MS;
}

afterEach(() => {
  shown_zone.name = null;
  shown_zone.offsets = [];
  shown_zone.to_ms = 0;
});

test.each([
  // zone, instant, clock text in en-GB
  [LONDON, '2026-10-25T00:59:59Z', '01:59 BST'],
  [LONDON, '2026-10-25T01:00:00Z', '01:00 GMT'],
  [LONDON, '2026-11-01T21:14:00Z', '21:14 GMT'],
  [KOLKATA, '2026-11-01T21:14:00Z', '02:44 UTC+05:30'],
])('the shown zone writes %#: %s', (answer, utc, text) => {
  show(answer);
  expect(clock_text(Date.parse(utc), { locale: 'en-GB' })).toBe(text);
});

test('the day and the same-day test follow the shown zone, not the computer', () => {
  show(KOLKATA);
  const late = Date.parse('2026-11-01T20:00:00Z'); // 01:30 on the 2nd in Kolkata
  expect(day_text(late, { locale: 'en-GB' })).toBe('Mon 2 Nov');
  expect(same_day(late, Date.parse('2026-11-01T17:00:00Z'), { locale: 'en-GB' })).toBe(false);
  expect(clock_text(late, { locale: 'en-GB', seconds: true, zone_name: false })).toBe('01:30:00');
});

test('outside the offsets asked for, the web view writes the zone by its name', () => {
  show(LONDON);
  // Before the span and after it: the web view's own data for Europe/London.
  expect(clock_text(Date.parse('2026-07-01T12:00:00Z'), { locale: 'en-GB' })).toBe('13:00 BST');
  expect(clock_text(Date.parse('2026-12-01T12:00:00Z'), { locale: 'en-GB' })).toBe('12:00 GMT');
  expect(offset_at(Date.parse('2026-12-01T12:00:00Z'))).toBe(null);
});

test('a zone handed in wins over the shown one', () => {
  show(KOLKATA);
  expect(clock_text(Date.parse('2026-11-01T21:14:00Z'), { locale: 'en-GB', zone: 'UTC' })).toBe('21:14 UTC');
});

test.each([
  [{ offset_s: 3600, abbreviation: 'CET' }, 'CET'],
  [{ offset_s: 19800, abbreviation: '+0530' }, 'UTC+05:30'],
  [{ offset_s: -12600, abbreviation: '-0330' }, 'UTC-03:30'],
  [{ offset_s: 45900, abbreviation: '+1245' }, 'UTC+12:45'],
  [{ offset_s: 0, abbreviation: '' }, 'UTC'],
])('zone label %#', (o, label) => {
  expect(zone_label(o)).toBe(label);
});

test('an answer of another form is not taken', () => {
  expect(read_offsets({ offsets: [{ from_utc: 'soon', offset_s: 0 }] })).toBe(null);
  expect(read_offsets({})).toBe(null);
});

test.each([
  // A typed reading and the instant it names in London, across the October change.
  [[2026, 10, 24, 21, 14], '2026-10-24T20:14:00.000Z'],
  [[2026, 10, 25, 0, 30], '2026-10-24T23:30:00.000Z'],
  [[2026, 10, 25, 2, 30], '2026-10-25T02:30:00.000Z'],
  [[2026, 11, 1, 21, 14], '2026-11-01T21:14:00.000Z'],
])('a reading in the shown zone names its instant %#', (fields, utc) => {
  show(LONDON);
  const [year, month, day, hour, minute] = fields;
  const ms = instant_of_wall(year, month, day, hour, minute);
  expect(new Date(ms).toISOString()).toBe(utc);
  const back = wall_fields(ms);
  expect([back.year, back.month, back.day, back.hour, back.minute]).toEqual(fields);
});

test('a reading that does not exist in the shown zone is refused', () => {
  show(LONDON);
  expect(instant_of_wall(2026, 11, 31, 12, 0)).toBe(null);
  // Kolkata: the reading is taken in its zone, not the computer's.
  show(KOLKATA);
  expect(new Date(instant_of_wall(2026, 11, 2, 1, 30)).toISOString()).toBe('2026-11-01T20:00:00.000Z');
});
