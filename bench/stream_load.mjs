// Load check of the live sky stream: 500 clients on loopback against a real orvane-server fed
// by the local fixture element service, for a minute. Passes when every client receives every
// snapshot published in that minute and the publisher's tick is never late by more than 50 ms.
//
//   node bench/stream_load.mjs [--build build] [--clients 500] [--seconds 60] [--max-late-ms 50]
//
// The server binds 127.0.0.1:13742, so nothing else may hold that port. Its lateness figures
// come from its own "sky tick" trace events (lateness_ms), switched on through ORVANE_LOG.
// Exits 0 on success, 1 on a failed check, 2 when the set-up fails. Everything it starts is
// stopped when it ends.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const args = { build: "build", clients: 500, seconds: 60, maxLateMs: 50 };
for (let i = 2; i < process.argv.length; i += 2) {
  const [key, value] = [process.argv[i], process.argv[i + 1]];
  if (key === "--build") args.build = value;
  else if (key === "--clients") args.clients = Number(value);
  else if (key === "--seconds") args.seconds = Number(value);
  else if (key === "--max-late-ms") args.maxLateMs = Number(value);
  else {
    console.error(`unknown option ${key}`);
    process.exit(2);
  }
}

const PORT = 13742;
const children = [];
const tmp = mkdtempSync(join(tmpdir(), "orvane-load-"));
function cleanup() {
  for (const c of children) if (c.exitCode === null) c.kill("SIGTERM");
  rmSync(tmp, { recursive: true, force: true });
}
process.on("exit", cleanup);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function fail(code, message) {
  console.error(message);
  process.exit(code);
}

async function startFixture() {
  const portFile = join(tmp, "port");
  const child = spawn("python3", [join(root, "tools/fixture_element_service.py"), "--port", "0", "--port-file", portFile,
    "--exit-with-parent"], { stdio: ["ignore", "ignore", "inherit"] });
  children.push(child);
  for (let i = 0; i < 300; i++) {
    if (existsSync(portFile)) {
      const port = Number(readFileSync(portFile, "utf8"));
      if (port > 0) return port;
    }
    await sleep(20);
  }
  fail(2, "the fixture element service did not start");
}

function startServer(fixturePort) {
  const binary = resolve(root, args.build, "bin/orvane-server");
  if (!existsSync(binary)) fail(2, `no ${binary}: build first`);
  const lateness = [];
  const child = spawn(binary, [], {
    cwd: dirname(binary),
    env: { ...process.env, NO_COLOR: "1", ORVANE_LOG: "info,orvane_app_lib=trace",
      ORVANE_ELEMENT_SERVICE_BASE: `http://127.0.0.1:${fixturePort}` },
    stdio: ["ignore", "ignore", "pipe"],
  });
  children.push(child);
  let pending = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (chunk) => {
    pending += chunk;
    let nl;
    while ((nl = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      const m = /sky tick lateness_ms=([-0-9.e]+)/.exec(line);
      if (m) lateness.push({ at: Date.now(), ms: Number(m[1]) });
      else if (/ERROR|bind/.test(line)) console.error(`server: ${line}`);
    }
  });
  child.on("exit", (code) => { if (!stopping) fail(2, `orvane-server ended early (status ${code})`); });
  return lateness;
}

function get(path) {
  return new Promise((res, rej) => {
    http.get({ host: "127.0.0.1", port: PORT, path, agent: false }, (r) => {
      r.resume();
      r.on("end", () => res(r.statusCode));
    }).on("error", rej);
  });
}

// One stream client: the timestamps of the "sky" events it received, with arrival times.
function openClient() {
  const client = { events: [], ended: false, error: null };
  const req = http.get({ host: "127.0.0.1", port: PORT, path: "/api/v1/sky/stream", agent: false }, (res) => {
    if (res.statusCode !== 200) client.error = `status ${res.statusCode}`;
    // Events are hundreds of kilobytes each, times 500 clients: only the head of each message
    // (event name and timestamp) is kept, and the rest is scanned for the blank line in place.
    let head = "";
    let lastWasNewline = false;
    const finish = () => {
      if (head.startsWith("event: sky\ndata: ")) {
        const m = /"timestamp_utc":"([^"]+)"/.exec(head);
        client.events.push({ at: Date.now(), stamp: m ? m[1] : "?" });
      }
      head = "";
    };
    res.on("data", (chunk) => {
      let from = 0;
      if (lastWasNewline && chunk.length > 0 && chunk[0] === 10) {
        head = head.replace(/\n$/, "");
        finish();
        from = 1;
      }
      for (;;) {
        const end = chunk.indexOf("\n\n", from);
        const stop = end < 0 ? chunk.length : end;
        if (head.length < 300) head += chunk.toString("latin1", from, Math.min(stop, from + 300 - head.length));
        if (end < 0) break;
        finish();
        from = end + 2;
      }
      lastWasNewline = chunk.length > from && chunk[chunk.length - 1] === 10;
    });
    res.on("end", () => { client.ended = true; });
  });
  req.on("error", (e) => { client.error = e.message; });
  client.close = () => req.destroy();
  return client;
}

let stopping = false;
const fixturePort = await startFixture();
const lateness = startServer(fixturePort);
let up = false;
for (let i = 0; i < 100 && !up; i++) {
  try { up = (await get("/api/v1/health")) === 200; } catch { await sleep(100); }
}
if (!up) fail(2, "orvane-server did not answer on 127.0.0.1:13742");

const clients = [];
for (let i = 0; i < args.clients; i++) clients.push(openClient());
// Measured from the moment every client has its first event, so each could see all of them.
for (let i = 0; i < 200 && clients.some((c) => c.events.length === 0 && !c.error); i++) await sleep(50);
const windowStart = Date.now();
console.log(`${clients.length} clients connected; measuring for ${args.seconds} s`);
await sleep(args.seconds * 1000);
const windowEnd = Date.now();
await sleep(1500);  // the last tick's events are still on their way
stopping = true;
for (const c of clients) c.close();

// Every snapshot published in the window, as seen by any client; each client must have all.
const published = new Set();
for (const c of clients) for (const e of c.events) if (e.at >= windowStart && e.at <= windowEnd) published.add(e.stamp);
let missing = 0;
let broken = 0;
for (const c of clients) {
  if (c.error || c.ended) { broken++; continue; }
  const got = new Set(c.events.map((e) => e.stamp));
  for (const s of published) if (!got.has(s)) missing++;
}
const inWindow = lateness.filter((l) => l.at >= windowStart - 3000 && l.at <= windowEnd);
const worst = inWindow.reduce((m, l) => Math.max(m, l.ms), 0);
const sorted = inWindow.map((l) => l.ms).sort((a, b) => a - b);
const median = sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;

console.log(`snapshots published in the window: ${published.size} (about one per 3 s expected: ${Math.floor(args.seconds / 3)})`);
console.log(`clients with errors or early ends: ${broken}; missed (client, snapshot) pairs: ${missing}`);
console.log(`publisher lateness over ${inWindow.length} ticks: median ${median.toFixed(3)} ms, worst ${worst.toFixed(3)} ms (limit ${args.maxLateMs})`);
const ok = broken === 0 && missing === 0 && published.size >= Math.floor(args.seconds / 3) - 1 && inWindow.length > 0 &&
  worst <= args.maxLateMs;
console.log(ok ? "stream load: PASS" : "stream load: FAIL");
process.exit(ok ? 0 : 1);
