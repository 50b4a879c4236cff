import { expect, test } from 'vitest';
import { DEFAULT_STATION, parse_transmitter_lines, station_form_of, station_members } from './station_form.js';

test('the form of no station is the defaults, and they come back unchanged', () => {
  expect(station_members(station_form_of(undefined))).toEqual(DEFAULT_STATION);
  const chosen = {
    ...DEFAULT_STATION,
    enabled: true,
    rotator: { ...DEFAULT_STATION.rotator, enabled: true, port: 14533, azimuth_range: '0-450', park: { az: 180, el: 10 } },
    rig: { ...DEFAULT_STATION.rig, model: 1035, device: '/dev/ttyUSB1' },
    transmitters: [
      { description: 'FM voice', downlink_hz: 437800000, uplink_hz: 145990000, mode: 'FM', invert: false },
      { description: 'V/U', downlink_hz: 145910000, uplink_hz: 435150000, mode: 'USB', invert: true },
      { description: 'beacon', downlink_hz: 145900500, uplink_hz: null, mode: '', invert: false },
    ],
  };
  const form = station_form_of(chosen);
  expect(form.transmitters_text).toBe('FM voice; 437.8; 145.99; FM\nV/U; 145.91; 435.15; USB; invert\nbeacon; 145.9005');
  expect(station_members(form)).toEqual(chosen);
});

test.each([
  ['a; 1', null],
  ['a;;145.99', null],
  ['; 437.8', 'Transmitter line 1 needs a description first'],
  ['a; 437,8', 'Transmitter line 1 needs frequencies in MHz'],
  ['ok; 1\n\nb', 'Transmitter line 3 needs a downlink or an uplink'],
  ['a; 1; 2; FM; reversed', 'Transmitter line 1 needs "invert" or nothing last'],
  ['a; 437.8000001', 'Transmitter line 1 needs frequencies in MHz'],
])('transmitter lines %j', (text, error) => {
  const read = parse_transmitter_lines(text);
  if (error === null) expect(read.error).toBeNull();
  else expect(read.error).toContain(error);
});
