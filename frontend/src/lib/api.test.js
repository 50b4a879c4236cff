import { expect, test } from 'vitest';
import { calendar_url, satellite_transits_url, sightings_url, tonight_url, transits_url } from './api.js';

test("a calendar file is asked with its JSON answer's own address and query, and a pass or transit by its time", () => {
  const cases = [
    [sightings_url('25544', 14), null, '/api/v1/sightings/25544.ics?days=14&min_alt=10'],
    [
      sightings_url('ISS (ZARYA)', 30, { min_alt: 0 }),
      '2027-01-04T21:03:10Z',
      '/api/v1/sightings/ISS%20(ZARYA).ics?days=30&min_alt=0&at=2027-01-04T21%3A03%3A10Z',
    ],
    // A name with a dot keeps it: the server takes off only the ".ics".
    [sightings_url('OBJ A.B', 14), null, '/api/v1/sightings/OBJ%20A.B.ics?days=14&min_alt=10'],
    [tonight_url(4.5, 200), null, '/api/v1/sightings.ics?min_alt=10&max_mag=4.5&limit=200'],
    [tonight_url(null, 200), null, '/api/v1/sightings.ics?min_alt=10&limit=200'],
    [transits_url(30, 10), null, '/api/v1/transits.ics?days=30&max_km=10'],
    [satellite_transits_url('25544', 14, 30), '2027-01-03T16:05:10.37Z', '/api/v1/transits/25544.ics?days=14&max_km=30&at=2027-01-03T16%3A05%3A10.37Z'],
    // A name that ends in ".ics" itself keeps its JSON address, and its calendar is after it.
    [sightings_url('X.ics', 14), null, '/api/v1/sightings/X%2Eics.ics?days=14&min_alt=10'],
    ['/api/v1/sightings', null, '/api/v1/sightings.ics'],
    ['/api/v1/sightings', '2027-01-04T21:03:10Z', '/api/v1/sightings.ics?at=2027-01-04T21%3A03%3A10Z'],
  ];
  for (const [json, at, want] of cases) expect(calendar_url(json, at)).toBe(want);
  expect(sightings_url('X.ics', 14)).toBe('/api/v1/sightings/X%2Eics?days=14&min_alt=10');
  expect(sightings_url('A.B', 14)).toBe('/api/v1/sightings/A.B?days=14&min_alt=10');
});
