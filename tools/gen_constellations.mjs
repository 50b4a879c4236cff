#!/usr/bin/env node
// Builds the constellation file (line figures and name positions in right ascension and
// declination, degrees) from the npm package d3-celestial's constellations.lines.json and
// constellations.json.
//
//   node tools/gen_constellations.mjs [--out data/constellations.json] [--package-dir DIR]
//
// Without --package-dir the package is installed into a temporary folder, used, and removed;
// nothing is added to the project.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const PACKAGE = "d3-celestial@0.7.35";

function parseArgs(argv) {
  const args = { out: join(root, "data/constellations.json"), packageDir: null };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value after ${key}`);
    if (key === "--out") args.out = resolve(value);
    else if (key === "--package-dir") args.packageDir = resolve(value);
    else throw new Error(`unknown option ${key}`);
  }
  return args;
}

function installPackage() {
  const dir = mkdtempSync(join(tmpdir(), "d3-celestial-"));
  execFileSync("npm", ["install", "--no-audit", "--no-fund", "--ignore-scripts", "--no-save", "--prefix", dir, PACKAGE], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return { dir, packageDir: join(dir, "node_modules/d3-celestial") };
}

// GeoJSON longitudes run -180..180; right ascension runs 0..360. The source gives 4 decimals,
// the same values as its star data, so a vertex matches its star in the catalogue exactly.
function raDec([lon, lat]) {
  if (!Number.isFinite(lon) || !Number.isFinite(lat)) throw new Error(`bad coordinates ${lon}, ${lat}`);
  return [lon < 0 ? lon + 360 : lon, lat];
}

function build(packageDir) {
  const read = (name) => JSON.parse(readFileSync(join(packageDir, "data", name), "utf8")).features;
  const labels = new Map();
  for (const f of read("constellations.json")) {
    if (typeof f.properties?.name !== "string" || f.geometry?.type !== "Point") throw new Error(`bad label ${f.id}`);
    labels.set(f.id, { name: f.properties.name, label: raDec(f.geometry.coordinates) });
  }
  // Serpens comes as two features (head and tail) under one id: one constellation here.
  const figures = new Map();
  for (const f of read("constellations.lines.json")) {
    if (f.geometry?.type !== "MultiLineString") throw new Error(`bad figure ${f.id}`);
    const label = labels.get(f.id);
    if (!label) throw new Error(`no name for ${f.id}`);
    if (!figures.has(f.id)) figures.set(f.id, { id: f.id, ...label, lines: [] });
    for (const line of f.geometry.coordinates) {
      if (line.length < 2) throw new Error(`short line in ${f.id}`);
      figures.get(f.id).lines.push(line.flatMap(raDec));
    }
  }
  return [...figures.values()];
}

const args = parseArgs(process.argv.slice(2));
let temp = null;
let packageDir = args.packageDir;
if (!packageDir) {
  temp = installPackage();
  packageDir = temp.packageDir;
}
try {
  const figures = build(packageDir);
  mkdirSync(dirname(args.out), { recursive: true });
  const lines = figures.map((f) => JSON.stringify(f));
  writeFileSync(args.out, `{"constellations":[\n${lines.join(",\n")}\n]}\n`);
  const segments = figures.reduce((n, f) => n + f.lines.reduce((m, l) => m + l.length / 2 - 1, 0), 0);
  console.error(`wrote ${figures.length} constellations, ${segments} segments to ${args.out}`);
} finally {
  if (temp) rmSync(temp.dir, { recursive: true, force: true });
}
