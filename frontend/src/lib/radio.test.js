import { describe, expect, it } from 'vitest';
import {
  chosen_downlink,
  device_text,
  track_body,
  mhz_text,
  range_rate_text,
  shift_text,
  track_state_text,
  transmitter_groups,
  transmitter_label,
} from './radio.js';

describe('radio texts', () => {
  it('writes frequencies to the hertz and shifts with their sign', () => {
    const cases = [
      [437799469, '437.799 469 MHz'],
      [145990000, '145.990 000 MHz'],
      [2400000001, '2400.000 001 MHz'],
      [999, '0.000 999 MHz'],
      [null, '—'],
      [NaN, '—'],
    ];
    for (const [hz, text] of cases) expect(mhz_text(hz)).toBe(text);
    expect(shift_text(-531)).toBe('−531 Hz');
    expect(shift_text(10222)).toBe('+10.222 kHz');
    expect(shift_text(0)).toBe('±0 Hz');
    expect(range_rate_text(-3.8186)).toBe('−3.819 km/s, approaching');
    expect(range_rate_text(0.364)).toBe('0.364 km/s, receding');
  });

  it('groups the user’s transmitters, then those on the air, then the rest', () => {
    const list = [
      { uuid: 'user-1', status: 'user', description: 'mine', mode: 'FM', downlink_hz: 437800000 },
      { uuid: 'a', status: 'active', alive: true, description: 'live' },
      { uuid: 'b', status: 'inactive', alive: true, description: 'off' },
      { uuid: 'c', status: 'active', alive: false, description: 'dead', uplink_hz: 145990000, downlink_hz: null },
    ];
    const groups = transmitter_groups(list);
    expect(groups.map((g) => [g.label, g.transmitters.map((t) => t.uuid)])).toEqual([
      ['your own', ['user-1']],
      ['alive and active', ['a']],
      ['not active', ['b', 'c']],
    ]);
    expect(transmitter_groups(undefined)).toEqual([]);
    expect(transmitter_label(list[0])).toBe('mine · FM · 437.800 000 MHz');
    expect(transmitter_label(list[3])).toBe('dead · up 145.990 000 MHz');
  });

  it('says what the tracking and each device are doing', () => {
    expect(track_state_text({ state: 'idle' })).toBe('not tracking');
    expect(track_state_text({ state: 'waiting', name: 'ISS' })).toBe('waiting for ISS to rise');
    expect(track_state_text({ state: 'tracking', name: 'ISS' })).toBe('tracking ISS');
    expect(device_text({ enabled: false })).toBe('off (Settings → Ground station)');
    expect(device_text({ enabled: true, connected: false, last_error: 'open: refused' })).toBe('not connected: open: refused');
    expect(device_text({ enabled: true, connected: true, last_command: 'P 1.00 2.00' })).toBe('connected · last sent P 1.00 2.00');
  });
});

describe("a transponder's chosen downlink", () => {
  const vu = { downlink_low_hz: 145910000, downlink_high_hz: 145940000, downlink_hz: 145925000 };
  it.each([
    ['', null, null],
    ['145.9125', 145912500, null],
    ['145.94', 145940000, null],
    ['145.95', null, 'inside the passband, 145.910 000 MHz to 145.940 000 MHz'],
    ['145,92', null, 'the downlink in MHz, such as 145.925'],
  ])('%j', (text, hz, error) => {
    expect(chosen_downlink(vu, text)).toEqual({ hz, error });
  });
  it('is not asked of a single frequency, and goes into the body only when chosen', () => {
    expect(chosen_downlink({ downlink_low_hz: 437800000, downlink_high_hz: null }, '437.9')).toEqual({ hz: null, error: null });
    expect(track_body('ISS', 'a')).toBe('{"name":"ISS","transmitter_uuid":"a"}');
    expect(track_body('AO-7', 'vu', 145912500)).toBe('{"name":"AO-7","transmitter_uuid":"vu","downlink_hz":145912500}');
  });
});
