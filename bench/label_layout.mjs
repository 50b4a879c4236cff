#!/usr/bin/env node
// Cost of placing the map's labels (frontend/src/lib/label_layout.js) for a crowded sky: the
// 250 satellites the map draws at most, the Sun, the Moon and five planets, placed again as
// at every 3-s update (each placement starting from the last one's places).
//
//   node bench/label_layout.mjs [--rounds 200] [--satellites 250]
import { map_labels } from '../frontend/src/lib/label_layout.js';
import { sky_marks } from '../frontend/src/lib/projection.js';

function arg(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const rounds = arg('rounds', 200);
const count = arg('satellites', 250);

// A fixed pseudo-random sky: satellites over the whole chart, more of them low, as seen.
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
const satellites = Array.from({ length: count }, (_, i) => ({ name: `STARLINK-${1000 + i}`, altitude_deg: 90 * random() ** 1.5, azimuth_deg: 360 * random() }));
const celestials = ['Sun', 'Moon', 'Mercury', 'Venus', 'Mars', 'Jupiter', 'Saturn'].map((body) => ({ body, altitude_deg: 60 * random(), azimuth_deg: 360 * random() }));

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const times = [];
let previous = null;
let drawn = 0;
for (let r = 0; r < rounds; r++) {
  // The sky turns a little between two updates.
  const sky = { celestials, satellites: satellites.map((s) => ({ ...s, azimuth_deg: s.azimuth_deg + r * 0.05 })), stars: [] };
  const marks = sky_marks(sky);
  const t0 = performance.now();
  previous = map_labels(marks, { previous });
  times.push(performance.now() - t0);
  drawn = previous.satellites.size;
}
const warm = times.slice(Math.min(20, rounds >> 2));
console.log(`${count} satellites + 7 bodies: ${drawn} satellite labels drawn; map_labels median ${median(warm).toFixed(3)} ms, max ${Math.max(...warm).toFixed(3)} ms over ${warm.length} updates (first ${times[0].toFixed(3)} ms)`);
