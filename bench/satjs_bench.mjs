// satellite.js under node on the element sets of bench/sat_bench.cpp, for bench/run_sat.sh.
// Usage: node satjs_bench.mjs  (run from a folder whose node_modules holds satellite.js).
// Prints one JSON object: case name -> {real_ns, cpu_ns} per operation, medians of 5.
import * as satellite from 'satellite.js';

const NEAR_EARTH = [
  '1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927',
  '2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537',
];
const MOLNIYA = [
  '1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813',
  '2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656',
];
const MINUTES_IN_30_DAYS = 43201;
const REPETITIONS = 5;

let sink = 0;
function keep(x) {
  if (x && x.position) sink += x.position.x;
  else if (x) sink += 1;
}

// Runs `body` (which performs `ops` operations) until at least 0.5 s has passed, REPETITIONS
// times after a warm-up, and returns the median time per operation.
function measure(ops, body) {
  const run = () => {
    let n = 0;
    const c0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    let t1 = t0;
    do {
      body();
      n += 1;
      t1 = process.hrtime.bigint();
    } while (t1 - t0 < 500_000_000n);
    const c = process.cpuUsage(c0);
    return { real_ns: Number(t1 - t0) / (n * ops), cpu_ns: ((c.user + c.system) * 1000) / (n * ops) };
  };
  run();
  const runs = Array.from({ length: REPETITIONS }, run);
  const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(REPETITIONS / 2)];
  return { real_ns: median('real_ns'), cpu_ns: median('cpu_ns') };
}

const results = {};
const inner = 1000;

results.create_near_earth = measure(inner, () => {
  for (let i = 0; i < inner; i++) keep(satellite.twoline2satrec(...NEAR_EARTH));
});
results.create_deep_space = measure(inner, () => {
  for (let i = 0; i < inner; i++) keep(satellite.twoline2satrec(...MOLNIYA));
});

const near = satellite.twoline2satrec(...NEAR_EARTH);
const deep = satellite.twoline2satrec(...MOLNIYA);
results.propagate_near_earth = measure(inner, () => {
  for (let i = 0; i < inner; i++) keep(satellite.sgp4(near, 1440.0));
});
// satellite.js keeps its resonance integrator between calls: repeated calls at one day
// start from the stored state, as our propagator does with the steps it keeps.
results.propagate_deep_space = measure(inner, () => {
  for (let i = 0; i < inner; i++) keep(satellite.sgp4(deep, 1440.0));
});
// A new record for every call, as a program that keeps none would do: parsing and creation,
// the integration from the epoch, the propagation.
results.fresh_deep_space = measure(inner, () => {
  for (let i = 0; i < inner; i++) keep(satellite.sgp4(satellite.twoline2satrec(...MOLNIYA), 1440.0));
});
results.propagate_near_earth_30_days = measure(MINUTES_IN_30_DAYS, () => {
  for (let i = 0; i < MINUTES_IN_30_DAYS; i++) keep(satellite.sgp4(near, i));
});
results.propagate_deep_space_30_days = measure(MINUTES_IN_30_DAYS, () => {
  for (let i = 0; i < MINUTES_IN_30_DAYS; i++) keep(satellite.sgp4(deep, i));
});

results.sink = sink;
console.log(JSON.stringify(results));
