// node's JSON.stringify of a sky snapshot document, for comparison with the backend's writer.
//
//   node bench/sky_stringify.mjs FILE [repetitions]
//
// FILE holds the document (written by sky_bench with ORVANE_SKY_DUMP=FILE). Prints the median
// time of one JSON.stringify in milliseconds as "stringify_ms <value>".
import { readFileSync } from "node:fs";

const [file, repetitionsText] = process.argv.slice(2);
if (!file) {
  console.error("usage: node bench/sky_stringify.mjs FILE [repetitions]");
  process.exit(2);
}
const repetitions = Number(repetitionsText ?? 30);
const doc = JSON.parse(readFileSync(file, "utf8"));

// Warm-up, so the measured runs see optimised code.
let length = 0;
for (let i = 0; i < 5; i++) length += JSON.stringify(doc).length;

const times = [];
for (let i = 0; i < repetitions; i++) {
  const start = process.hrtime.bigint();
  length += JSON.stringify(doc).length;
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`stars ${doc.stars.length}`);
console.log(`stringify_ms ${median.toFixed(3)}`);
if (length === 0) console.log("");
