import { expect, test } from 'vitest';
import { group_note, group_sources, names_by_number, service_words, unmatched_satellites, unmatched_text } from './source_status.js';

// Failure texts as the backend writes them for a source.
const INVALID = 'no element sets in the answer (52 bytes, text/plain; charset=utf-8): Invalid query: "GROUP=starlinks&FORMAT=tle"';
const NO_DATA = 'no element sets in the answer (16 bytes, text/plain): No GP data found';

test.each([
  // source, note
  [
    { kind: 'group', name: 'starlink', count: 0, not_found: true, error: INVALID },
    { text: "the service answered 'Invalid query'", failed: true },
  ],
  [
    { kind: 'group', name: 'weather', count: 0, not_found: true, error: NO_DATA },
    { text: "the service answered 'No GP data found'", failed: true },
  ],
  [
    { kind: 'group', name: 'weather', count: 0, not_found: true, error: null },
    { text: 'the service has no element sets for it', failed: true },
  ],
  [
    { kind: 'group', name: 'gnss', count: 31, not_found: false, error: 'HTTP 500', last_success_utc: '2027-01-04T10:00:00Z' },
    { text: 'download failed (HTTP 500); 31 satellites kept from before', failed: true },
  ],
  [
    { kind: 'group', name: 'gnss', count: 0, not_found: false, error: 'connection refused' },
    { text: 'download failed (connection refused)', failed: true },
  ],
  [
    { kind: 'group', name: 'gnss', count: 0, not_found: false, error: 'https://elements.example/gp.php?GROUP=gnss&FORMAT=tle: HTTP status 500' },
    { text: 'download failed (HTTP status 500)', failed: true },
  ],
  [
    { kind: 'group', name: 'starlink', count: 5982, not_found: false, error: null, last_success_utc: '2027-01-04T10:00:00Z' },
    { text: '5,982 satellites', failed: false },
  ],
  [
    { kind: 'group', name: 'amateur', count: 1, not_found: false, error: null, last_success_utc: '2027-01-04T10:00:00Z' },
    { text: '1 satellite', failed: false },
  ],
  [
    { kind: 'group', name: 'amateur', count: 0, not_found: false, error: null, last_success_utc: null },
    { text: 'not downloaded yet', failed: false },
  ],
  [undefined, null],
])('a group source reads %#', (source, note) => {
  expect(group_note(source)).toEqual(note);
});

test("the service's words, and nothing from a failure of another kind", () => {
  expect(service_words(INVALID)).toBe('Invalid query');
  expect(service_words(NO_DATA)).toBe('No GP data found');
  expect(service_words('no element sets in the answer (0 bytes, no content type)')).toBe(null);
  expect(service_words(null)).toBe(null);
});

test('group sources by id; names by catalogue number', () => {
  const status = {
    sources: [
      { kind: 'group', name: 'visual', count: 2 },
      { kind: 'watch', name: '25544', count: 1 },
      { kind: 'file', name: '/tmp/x.tle', count: 3 },
    ],
  };
  expect([...group_sources(status).keys()]).toEqual(['visual']);
  expect(group_sources(null).size).toBe(0);
  const names = names_by_number([{ name: 'ISS (ZARYA)', norad_id: 25544 }, { name: 'ISS DEB', norad_id: 25544 }, { name: 'NO NUMBER' }]);
  expect([...names]).toEqual([[25544, 'ISS (ZARYA)']]);
  expect(names_by_number({ not: 'a list' }).size).toBe(0);
});

test('alert names that match no satellite, as the backend matches them', () => {
  const list = [
    { name: 'ISS (ZARYA)', norad_id: 25544 },
    { name: 'STARLINK-1001', norad_id: 44713 },
    { name: 'CSS (TIANHE)', norad_id: 48274 },
  ];
  const cases = [
    // wanted, unmatched
    [['ISS (ZARYA)', 'iss', 'tianhe', '25544'], []],
    [['HUBBLE', 'ISS'], ['HUBBLE']],
    // Digits are a catalogue number only: 1001 is not STARLINK-1001.
    [['1001', '44713'], ['1001']],
  ];
  for (const [wanted, unmatched] of cases) expect(unmatched_satellites(wanted, list)).toEqual(unmatched);
  // A number added by number in the same form is taken before it is downloaded.
  expect(unmatched_satellites(['20580'], list, [20580])).toEqual([]);
  // While the list is unknown or empty, nothing is refused.
  expect(unmatched_satellites(['HUBBLE'], null)).toEqual([]);
  expect(unmatched_satellites(['HUBBLE'], [])).toEqual([]);
  expect(unmatched_text([])).toBe(null);
  expect(unmatched_text(['HUBBLE'])).toBe('No satellite in the list matches “HUBBLE”: write part of its listed name or its catalogue number.');
  expect(unmatched_text(['A', 'B'])).toContain('“A”, “B”');
});
