// Load figures of the real orvane-server, in one run (see bench/load.sh, which takes the port's
// lock and can compare two builds):
//   A. keep-alive GET /api/v1/health at 50 connections
//   B. keep-alive GET /api/v1/sky at 50 connections
//   C. 480 stream clients (see args.streams) while 16 clients ask for 30-day pass searches: the health latency and
//      a new stream's first event meanwhile
//   D. 1,100 idle sockets against a server whose descriptor limit is 1024: does health still
//      answer, and how long until the server has closed the idle sockets
//
//   node bench/load.mjs --build build [--seconds 10] [--label after]
//
// Prints one JSON line of figures (and a readable table on stderr). Exits 2 when the set-up
// fails. The server binds 127.0.0.1:13742.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import net from "node:net";
import { tmpdir, loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
// 500 streams, 16 searching clients, the probe and a new stream come to 518 connections, past
// the server's cap of 512: every stream is busy, so the cap would refuse the probe. 480
// streams keep the storm under the cap (say --streams 500 to see the cap at work).
const args = { build: "build", seconds: 10, label: "", streams: 480, "streams-only": "" };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, "");
  if (!(key in args)) {
    console.error(`unknown option --${key}`);
    process.exit(2);
  }
  args[key] = key === "seconds" || key === "streams" ? Number(process.argv[i + 1]) : process.argv[i + 1];
}

const PORT = 13742;
const HOST = `127.0.0.1:${PORT}`;
const children = [];
const tmp = mkdtempSync(join(tmpdir(), "orvane-load-"));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => Number(process.hrtime.bigint()) / 1e6;
function cleanup() {
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill("SIGKILL");
  rmSync(tmp, { recursive: true, force: true });
}
process.on("exit", cleanup);
process.on("SIGINT", () => process.exit(130));
function fail(message) {
  console.error(message);
  process.exit(2);
}

async function startFixture() {
  const portFile = join(tmp, "port");
  const child = spawn("python3", [join(root, "tools/fixture_element_service.py"), "--port", "0",
    "--port-file", portFile, "--exit-with-parent"], { stdio: ["ignore", "ignore", "inherit"] });
  children.push(child);
  for (let i = 0; i < 500; i++) {
    if (existsSync(portFile)) {
      const port = Number(readFileSync(portFile, "utf8"));
      if (port > 0) return port;
    }
    await sleep(20);
  }
  fail("the fixture element service did not start");
}

// The server, optionally under a descriptor limit (soft and hard, so it cannot raise it).
async function startServer(fixturePort, nofile) {
  const bin = resolve(root, args.build, "bin/orvane-server");
  if (!existsSync(bin)) fail(`${bin} not found`);
  const command = nofile ? `ulimit -n ${nofile} && exec "${bin}"` : `exec "${bin}"`;
  const child = spawn("bash", ["-c", command], {
    stdio: ["ignore", "ignore", "ignore"],
    env: { ...process.env, ORVANE_ELEMENT_SERVICE_BASE: `http://127.0.0.1:${fixturePort}`, ORVANE_LOG: "warn" },
  });
  children.push(child);
  for (let i = 0; i < 300; i++) {
    const r = await request("/api/v1/health", 1000).catch(() => null);
    if (r && r.status === 200) return child;
    await sleep(100);
  }
  fail("orvane-server did not answer /api/v1/health");
}
async function stopServer(child) {
  child.kill("SIGTERM");
  await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
}

// One kept-alive connection that sends a request and reads its answer (Content-Length bodies).
class Client {
  constructor() {
    this.socket = net.connect(PORT, "127.0.0.1");
    this.socket.setNoDelay(true);
    this.buffer = Buffer.alloc(0);
    this.waiting = null;
    this.socket.on("data", (d) => {
      this.buffer = this.buffer.length ? Buffer.concat([this.buffer, d]) : d;
      this.tryFinish();
    });
    const gone = (e) => {
      this.closed = true;
      if (this.waiting) this.waiting.reject(e || new Error("closed"));
      this.waiting = null;
    };
    this.socket.on("error", gone);
    this.socket.on("close", () => gone());
  }
  tryFinish() {
    if (!this.waiting) return;
    const end = this.buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const head = this.buffer.subarray(0, end).toString("latin1");
    const m = /content-length:\s*(\d+)/i.exec(head);
    const length = m ? Number(m[1]) : 0;
    if (this.buffer.length < end + 4 + length) return;
    this.buffer = this.buffer.subarray(end + 4 + length);
    const w = this.waiting;
    this.waiting = null;
    w.resolve({ status: Number(head.slice(9, 12)), ms: now() - w.start });
  }
  get(path) {
    return new Promise((resolve, reject) => {
      if (this.closed) return reject(new Error("closed"));
      this.waiting = { resolve, reject, start: now() };
      this.socket.write(`GET ${path} HTTP/1.1\r\nHost: ${HOST}\r\n\r\n`);
    });
  }
  close() {
    this.socket.destroy();
  }
}

// A fresh connection for one request, with a time limit.
function request(path, timeoutMs) {
  return new Promise((resolve, reject) => {
    const c = new Client();
    const timer = setTimeout(() => {
      c.close();
      reject(new Error("timeout"));
    }, timeoutMs);
    c.get(path).then((r) => {
      clearTimeout(timer);
      c.close();
      resolve(r);
    }, (e) => {
      clearTimeout(timer);
      c.close();
      reject(e);
    });
  });
}

function stats(latencies, seconds) {
  const s = [...latencies].sort((a, b) => a - b);
  const at = (q) => (s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN);
  return { requests: s.length, per_s: Math.round(s.length / seconds), median_ms: +at(0.5).toFixed(2),
    p99_ms: +at(0.99).toFixed(2) };
}

async function keepAlive(path, connections, seconds) {
  const latencies = [];
  const until = now() + seconds * 1000;
  let errors = 0;
  await Promise.all(Array.from({ length: connections }, async () => {
    const c = new Client();
    while (now() < until) {
      try {
        const r = await c.get(path);
        if (r.status === 200) latencies.push(r.ms);
        else errors++;
      } catch {
        errors++;
        break;
      }
    }
    c.close();
  }));
  return { ...stats(latencies, seconds), errors };
}

// A stream client: resolves `first` with the time to its first "sky" event.
function openStream() {
  const start = now();
  const socket = net.connect(PORT, "127.0.0.1");
  let seen = "";
  const first = new Promise((resolve) => {
    socket.on("data", (d) => {
      if (seen === null) return;
      seen += d.toString("latin1");
      if (seen.includes("event: sky")) {
        seen = null;
        resolve(now() - start);
      } else if (seen.length > 65536) seen = seen.slice(-64);
    });
    socket.on("error", () => resolve(Infinity));
    socket.on("close", () => resolve(Infinity));
  });
  socket.write(`GET /api/v1/sky/stream HTTP/1.1\r\nHost: ${HOST}\r\n\r\n`);
  return { socket, first };
}

// The 500 streams live in a process of their own: reading 500 copies of every snapshot keeps
// an event loop busy, and the probes below must not wait behind it.
async function streamsOnly(count) {
  const streams = Array.from({ length: count }, () => openStream());
  const firsts = await Promise.race([Promise.all(streams.map((s) => s.first)), sleep(30000)]);
  const got = Array.isArray(firsts) ? firsts.filter((t) => t !== Infinity).length : "some";
  process.stdout.write(`ready ${got}\n`);
  await new Promise(() => {});  // until killed
}
if (args["streams-only"]) await streamsOnly(Number(args["streams-only"]));

async function searchStorm(seconds) {
  const streamer = spawn(process.execPath, [fileURLToPath(import.meta.url), "--streams-only", String(args.streams)],
    { stdio: ["ignore", "pipe", "inherit"] });
  children.push(streamer);
  const ready = await new Promise((resolve) => {
    let out = "";
    streamer.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(out.trim());
    });
    streamer.on("exit", () => resolve("exited"));
  });
  const until = now() + seconds * 1000;
  let searches = 0;
  let refused = 0;
  const storm = Promise.all(Array.from({ length: 16 }, async () => {
    const c = new Client();
    while (now() < until) {
      try {
        const r = await c.get("/api/v1/passes/ISS?days=30");
        if (r.status === 200) searches++;
        else refused++;
      } catch {
        break;
      }
    }
    c.close();
  }));
  await sleep(500);  // the searches are under way
  const health = [];
  const firstEvents = [];
  const probe = (async () => {
    const c = new Client();
    while (now() < until - 200) {
      const r = await c.get("/api/v1/health").catch(() => null);
      if (r) health.push(r.ms);
      await sleep(10);
    }
    c.close();
  })();
  const newStreams = (async () => {
    while (now() < until - 2500) {
      const s = openStream();
      firstEvents.push(await Promise.race([s.first, sleep(15000).then(() => Infinity)]));
      s.socket.destroy();
      await sleep(500);
    }
  })();
  await Promise.all([storm, probe, newStreams]);
  streamer.kill("SIGKILL");
  const h = stats(health, seconds);
  const fe = [...firstEvents].sort((a, b) => a - b);
  return { streams: ready, searches, refused_503: refused, health_median_ms: h.median_ms, health_p99_ms: h.p99_ms,
    new_stream_first_event_max_ms: +Math.max(...fe).toFixed(0),
    new_stream_first_event_median_ms: +(fe[Math.floor(fe.length / 2)] ?? NaN).toFixed(0) };
}

async function idleSockets(count) {
  const sockets = [];
  let open = 0;
  const start = now();
  let lastClose = 0;
  for (let i = 0; i < count; i++) {
    const s = net.connect(PORT, "127.0.0.1");
    s.on("error", () => {});
    s.on("connect", () => open++);
    s.on("close", () => {
      lastClose = now();
    });
    sockets.push(s);
    if (i % 100 === 99) await sleep(20);
  }
  await sleep(1000);
  const answers = [];
  for (let i = 0; i < 10; i++) {
    const r = await request("/api/v1/health", 5000).catch(() => null);
    answers.push(r && r.status === 200 ? r.ms : null);
  }
  // How long until the server has let every idle socket go (we never close them ourselves).
  while (now() - start < 65000 && sockets.some((s) => !s.destroyed && s.readyState !== "closed")) await sleep(250);
  const stillOpen = sockets.filter((s) => !s.destroyed && s.readyState !== "closed").length;
  for (const s of sockets) s.destroy();
  const ok = answers.filter((a) => a !== null);
  return { sockets: count, connected: open, health_answered: `${ok.length}/10`,
    health_max_ms: ok.length ? +Math.max(...ok).toFixed(1) : null,
    all_closed_after_s: stillOpen ? null : +((lastClose - start) / 1000).toFixed(1), still_open_at_65_s: stillOpen };
}

const fixturePort = await startFixture();
const figures = { label: args.label, build: args.build, load_average: loadavg().map((x) => +x.toFixed(2)) };
let server = await startServer(fixturePort);
for (let i = 0; i < 100; i++) {  // the element sets are in
  const r = await request("/api/v1/passes/ISS?days=1", 5000).catch(() => null);
  if (r && r.status === 200) break;
  await sleep(200);
}
figures.health_50 = await keepAlive("/api/v1/health", 50, args.seconds);
figures.sky_50 = await keepAlive("/api/v1/sky", 50, args.seconds);
figures.search_storm = await searchStorm(args.seconds);
await stopServer(server);
server = await startServer(fixturePort, 1024);
figures.idle_1100 = await idleSockets(1100);
await stopServer(server);
figures.load_average_end = loadavg().map((x) => +x.toFixed(2));
console.log(JSON.stringify(figures));
process.exit(0);
