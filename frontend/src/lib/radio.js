// The Radio tab's texts and choices, from GET /api/v1/radio/:name and GET /api/v1/track.

/** "437.799 469 MHz": a frequency in whole hertz, in megahertz with the hertz grouped; "—" for none. */
export function mhz_text(hz) {
  if (typeof hz !== 'number' || !Number.isFinite(hz)) return '—';
  const sign = hz < 0 ? '−' : '';
  const whole = Math.round(Math.abs(hz));
  const mhz = Math.floor(whole / 1e6);
  const rest = String(whole % 1e6).padStart(6, '0');
  return `${sign}${mhz}.${rest.slice(0, 3)} ${rest.slice(3)} MHz`;
}

/** "+1.234 kHz" / "−532 Hz": a Doppler shift. */
export function shift_text(hz) {
  if (typeof hz !== 'number' || !Number.isFinite(hz)) return '—';
  const sign = hz > 0 ? '+' : hz < 0 ? '−' : '±';
  const a = Math.abs(hz);
  return a >= 1000 ? `${sign}${(a / 1000).toFixed(3)} kHz` : `${sign}${a} Hz`;
}

/** "−3.819 km/s, approaching" */
export function range_rate_text(km_s) {
  if (typeof km_s !== 'number' || !Number.isFinite(km_s)) return '—';
  const way = km_s < 0 ? 'approaching' : km_s > 0 ? 'receding' : 'steady';
  return `${km_s < 0 ? '−' : ''}${Math.abs(km_s).toFixed(3)} km/s, ${way}`;
}

/** Whether a transmitter is on the air as far as anyone knows: alive and active, or the user's own. */
export function on_air(t) {
  return t.status === 'user' || (t.alive === true && t.status === 'active');
}

/**
 * The transmitters in the groups the chooser shows: the user's own, then those on the air, then
 * the others; empty groups left out.
 * @returns {{ label: string, transmitters: any[] }[]}
 */
export function transmitter_groups(transmitters) {
  const list = Array.isArray(transmitters) ? transmitters : [];
  const groups = [
    { label: 'your own', transmitters: list.filter((t) => t.status === 'user') },
    { label: 'alive and active', transmitters: list.filter((t) => t.status !== 'user' && on_air(t)) },
    { label: 'not active', transmitters: list.filter((t) => !on_air(t)) },
  ];
  return groups.filter((g) => g.transmitters.length > 0);
}

/** The option text of a transmitter: description, mode and the downlink at the satellite. */
export function transmitter_label(t) {
  const parts = [t.description || t.uuid];
  if (t.mode) parts.push(t.mode);
  if (typeof t.downlink_hz === 'number') parts.push(mhz_text(t.downlink_hz));
  else if (typeof t.uplink_hz === 'number') parts.push(`up ${mhz_text(t.uplink_hz)}`);
  return parts.join(' · ');
}

/** The body of PUT /api/v1/track; `downlink_hz` only when chosen. */
export function track_body(name, transmitter_uuid = null, downlink_hz = null) {
  return JSON.stringify(downlink_hz === null ? { name, transmitter_uuid } : { name, transmitter_uuid, downlink_hz });
}

/** Whether a transmitter is a linear transponder: a downlink passband to choose a frequency in. */
export function is_transponder(t) {
  return typeof t?.downlink_low_hz === 'number' && typeof t?.downlink_high_hz === 'number' && t.downlink_high_hz > t.downlink_low_hz;
}

/**
 * The downlink typed in MHz for a transponder, in hertz: null for none (its centre), or the
 * reason it cannot be used.
 * @returns {{ hz: number | null, error: string | null }}
 */
export function chosen_downlink(t, text) {
  const typed = String(text ?? '').trim();
  if (!is_transponder(t) || typed === '') return { hz: null, error: null };
  if (!/^\d+(\.\d{1,6})?$/.test(typed)) return { hz: null, error: 'the downlink in MHz, such as 145.925' };
  const hz = Math.round(Number(typed) * 1e6);
  if (hz < t.downlink_low_hz || hz > t.downlink_high_hz)
    return { hz: null, error: `inside the passband, ${mhz_text(t.downlink_low_hz)} to ${mhz_text(t.downlink_high_hz)}` };
  return { hz, error: null };
}

/** What the tracking state says, in words. */
export function track_state_text(track) {
  if (!track || track.state === 'idle') return 'not tracking';
  const who = track.name ?? 'the satellite';
  if (track.state === 'tracking') return `tracking ${who}`;
  if (track.state === 'parked') return `${who} has set; the rotator is parked`;
  return `waiting for ${who} to rise`;
}

/** One device's line: "connected · P 123.40 45.60" or the error. */
export function device_text(device) {
  if (!device || !device.enabled) return 'off (Settings → Ground station)';
  if (!device.connected) return device.last_error ? `not connected: ${device.last_error}` : 'not connected';
  return device.last_command ? `connected · last sent ${device.last_command}` : 'connected';
}
