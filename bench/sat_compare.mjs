// Prints our satellite benchmark medians beside satellite.js's and the speed ratios.
// Usage: node sat_compare.mjs ours.json satjs.json   (see bench/run_sat.sh)
import { readFileSync } from 'node:fs';

const [oursFile, theirsFile] = process.argv.slice(2);
const ours = {};
for (const b of JSON.parse(readFileSync(oursFile, 'utf8')).benchmarks) {
  if (b.aggregate_name !== 'median') continue;
  const perOp = b.per_propagation !== undefined;
  // Per-propagation counters are seconds per propagation (CPU); plain times are in b.time_unit.
  const scale = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 }[b.time_unit];
  ours[b.run_name] = {
    cpu_ns: perOp ? b.per_propagation * 1e9 : b.cpu_time * scale,
    real_ns: perOp ? (b.real_time * scale) / 43201 : b.real_time * scale,
  };
}
const theirs = JSON.parse(readFileSync(theirsFile, 'utf8'));

const pairs = [
  ['near-earth creation (ours: from elements; satellite.js: parses the lines too)', 'BM_CreateNearEarth', 'create_near_earth', 2500],
  ['deep-space creation (same remark)', 'BM_CreateDeepSpace', 'create_deep_space'],
  ['near-earth propagation, 1 day out', 'BM_PropagateNearEarth', 'propagate_near_earth', 350],
  ['deep-space propagation, 1 day out, one propagator (steps kept)', 'BM_PropagateDeepSpace', 'propagate_deep_space'],
  ['deep-space, 1 day out, a new propagator per call (creation, integration from the epoch, propagation; satellite.js parses the lines too)', 'BM_PropagateDeepSpaceFreshPropagator', 'fresh_deep_space'],
  ['near-earth, 43,201 successive minutes, per propagation', 'BM_PropagateNearEarth30Days', 'propagate_near_earth_30_days'],
  ['deep-space, 43,201 successive minutes, one propagator (steps kept)', 'BM_PropagateDeepSpace30Days', 'propagate_deep_space_30_days', 1500],
];

const fmt = (ns) => `${ns.toFixed(0).padStart(7)} ns`;
console.log('medians of 5; CPU time per operation (wall time in brackets)');
for (const [what, ourName, theirName, goal] of pairs) {
  const o = ours[ourName];
  const t = theirs[theirName];
  if (!o || !t) continue;
  const ratio = t.cpu_ns / o.cpu_ns;
  const goalText = goal ? `  goal <= ${goal} ns: ${o.cpu_ns <= goal ? 'met' : 'NOT met'}` : '';
  console.log(`${what}\n  ours ${fmt(o.cpu_ns)} [${fmt(o.real_ns)}]   satellite.js ${fmt(t.cpu_ns)} [${fmt(t.real_ns)}]` +
              `   ratio ${ratio.toFixed(2)}x${goalText}`);
}
for (const name of ['BM_SatelliteAltAzOneShot', 'BM_SatelliteTrackAltAz', 'BM_SatelliteTrackAltAzDeepSpace30Days']) {
  if (ours[name]) console.log(`${name}: ${fmt(ours[name].cpu_ns)} [${fmt(ours[name].real_ns)}]`);
}
