// The ground station's fields in Settings: the `station` member of the settings document as a
// flat form, and back. The user's transmitters are edited as lines of text:
//   description; downlink MHz; uplink MHz; mode; invert
// (the frequencies may be left empty, "invert" written or not).

export const DEFAULT_STATION = {
  enabled: false,
  rotator: { enabled: false, host: '127.0.0.1', port: 4533, model: 2, device: null, min_step_deg: 1, azimuth_range: '0-360', flip: false, park: null },
  rig: { enabled: false, host: '127.0.0.1', port: 4532, model: 2, device: null },
  transmitters: [],
};

export const AZIMUTH_RANGES = ['0-360', '-180-180', '0-450'];

/** "437.8" → 437800000; "" → null; anything else → NaN. */
function hz_of_mhz(text) {
  const t = text.trim();
  if (t === '') return null;
  if (!/^\d+(\.\d{1,6})?$/.test(t)) return NaN;
  return Math.round(Number(t) * 1e6);
}

function mhz_of_hz(hz) {
  return typeof hz === 'number' ? String(hz / 1e6) : '';
}

/** The transmitters of the text, or the first line that does not read. */
export function parse_transmitter_lines(text) {
  const transmitters = [];
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    if (lines[i].trim() === '') continue;
    const [description = '', down = '', up = '', mode = '', invert = ''] = lines[i].split(';');
    const downlink_hz = hz_of_mhz(down);
    const uplink_hz = hz_of_mhz(up);
    const problem =
      description.trim() === ''
        ? 'a description first'
        : Number.isNaN(downlink_hz) || Number.isNaN(uplink_hz)
          ? 'frequencies in MHz'
          : downlink_hz === null && uplink_hz === null
            ? 'a downlink or an uplink'
            : !['', 'invert'].includes(invert.trim())
              ? '"invert" or nothing last'
              : null;
    if (problem) return { transmitters, error: `Transmitter line ${i + 1} needs ${problem}: description; downlink MHz; uplink MHz; mode; invert` };
    transmitters.push({ description: description.trim(), downlink_hz, uplink_hz, mode: mode.trim(), invert: invert.trim() === 'invert' });
  }
  return { transmitters, error: null };
}

/** The form's fields from a settings document's `station` (absent: the defaults). */
export function station_form_of(station) {
  const s = { ...DEFAULT_STATION, ...(station ?? {}) };
  const r = { ...DEFAULT_STATION.rotator, ...(s.rotator ?? {}) };
  const g = { ...DEFAULT_STATION.rig, ...(s.rig ?? {}) };
  return {
    enabled: s.enabled === true,
    rotator_enabled: r.enabled === true,
    rotator_host: r.host,
    rotator_port: r.port,
    rotator_model: r.model,
    rotator_device: r.device ?? '',
    min_step_deg: r.min_step_deg,
    azimuth_range: r.azimuth_range,
    flip: r.flip === true,
    park: r.park !== null,
    park_az: r.park?.az ?? 0,
    park_el: r.park?.el ?? 0,
    rig_enabled: g.enabled === true,
    rig_host: g.host,
    rig_port: g.port,
    rig_model: g.model,
    rig_device: g.device ?? '',
    transmitters_text: (Array.isArray(s.transmitters) ? s.transmitters : [])
      .map((t) => [t.description, mhz_of_hz(t.downlink_hz), mhz_of_hz(t.uplink_hz), t.mode ?? '', t.invert ? 'invert' : ''].join('; ').replace(/(; )+$/, ''))
      .join('\n'),
  };
}

/** The `station` member of the form, members in the documented order. */
export function station_members(form) {
  return {
    enabled: form.enabled,
    rotator: {
      enabled: form.rotator_enabled,
      host: String(form.rotator_host).trim(),
      port: Number(form.rotator_port),
      model: Number(form.rotator_model),
      device: String(form.rotator_device).trim() || null,
      min_step_deg: Number(form.min_step_deg),
      azimuth_range: form.azimuth_range,
      flip: form.flip,
      park: form.park ? { az: Number(form.park_az), el: Number(form.park_el) } : null,
    },
    rig: {
      enabled: form.rig_enabled,
      host: String(form.rig_host).trim(),
      port: Number(form.rig_port),
      model: Number(form.rig_model),
      device: String(form.rig_device).trim() || null,
    },
    transmitters: parse_transmitter_lines(form.transmitters_text).transmitters,
  };
}
