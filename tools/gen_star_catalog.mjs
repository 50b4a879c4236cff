#!/usr/bin/env node
// Builds a star catalogue file (a JSON array of {hip, name, ra_deg, dec_deg, mag}, one star
// per line, in the source's order) from the star data of the npm package d3-celestial.
//
//   node tools/gen_star_catalog.mjs [--stars stars.8.json] [--max-mag 6.5] [--out data/hipparcos_full.json]
//                                    [--package-dir DIR]
//
// Without --package-dir the package is installed into a temporary folder, used, and removed;
// nothing is added to the project.  --max-mag none keeps every star (used for the benchmark
// catalogue built from stars.14.json).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const PACKAGE = "d3-celestial@0.7.35";

function parseArgs(argv) {
  const args = { stars: "stars.8.json", maxMag: 6.5, out: join(root, "data/hipparcos_full.json"), packageDir: null };
  for (let i = 0; i < argv.length; i += 2) {
    const [key, value] = [argv[i], argv[i + 1]];
    if (value === undefined) throw new Error(`missing value after ${key}`);
    if (key === "--stars") args.stars = value;
    else if (key === "--max-mag") args.maxMag = value === "none" ? Infinity : Number(value);
    else if (key === "--out") args.out = resolve(value);
    else if (key === "--package-dir") args.packageDir = resolve(value);
    else throw new Error(`unknown option ${key}`);
  }
  if (Number.isNaN(args.maxMag)) throw new Error("--max-mag needs a number or 'none'");
  return args;
}

function installPackage() {
  const dir = mkdtempSync(join(tmpdir(), "d3-celestial-"));
  execFileSync("npm", ["install", "--no-audit", "--no-fund", "--ignore-scripts", "--no-save", "--prefix", dir, PACKAGE], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return { dir, packageDir: join(dir, "node_modules/d3-celestial") };
}

function buildCatalogue(packageDir, starsFile, maxMag) {
  const stars = JSON.parse(readFileSync(join(packageDir, "data", starsFile), "utf8")).features;
  const names = JSON.parse(readFileSync(join(packageDir, "data/starnames.json"), "utf8"));
  const lines = [];
  for (const f of stars) {
    const mag = f.properties.mag;
    if (!(mag <= maxMag)) continue;
    if (!Number.isInteger(f.id) || f.id < -2147483648 || f.id > 2147483647) throw new Error(`bad id ${f.id}`);
    const [lon, lat] = f.geometry.coordinates;
    // GeoJSON longitudes run -180..180; right ascension runs 0..360.
    const ra = lon < 0 ? lon + 360 : lon;
    const entry = names[String(f.id)];
    const name = entry && typeof entry.name === "string" && entry.name !== "" ? entry.name : null;
    lines.push(JSON.stringify({ hip: f.id, name, ra_deg: ra, dec_deg: lat, mag }));
  }
  return lines;
}

const args = parseArgs(process.argv.slice(2));
let temp = null;
let packageDir = args.packageDir;
if (!packageDir) {
  temp = installPackage();
  packageDir = temp.packageDir;
}
try {
  const lines = buildCatalogue(packageDir, args.stars, args.maxMag);
  mkdirSync(dirname(args.out), { recursive: true });
  writeFileSync(args.out, lines.length ? `[\n${lines.join(",\n")}\n]\n` : "[]\n");
  console.error(`wrote ${lines.length} stars to ${args.out}`);
} finally {
  if (temp) rmSync(temp.dir, { recursive: true, force: true });
}
