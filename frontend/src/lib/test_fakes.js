// Stand-ins for the browser's network objects, driven by hand from tests.

/** An EventSource stand-in the test drives by hand. */
class HandDrivenEventSource {
  static last = null;
  constructor(url) {
    this.url = url;
    this.listeners = {};
    this.closed = false;
    HandDrivenEventSource.last = this;
  }
  addEventListener(type, fn) {
    (this.listeners[type] ??= []).push(fn);
  }
  emit(type, data) {
    for (const fn of this.listeners[type] ?? []) fn({ type, data });
  }
  close() {
    this.closed = true;
  }
}
// Typed loosely: it stands in wherever the page takes an EventSource constructor.
/** @type {any} */
export const FakeEventSource = HandDrivenEventSource;

/** A fetch whose answers the test releases one by one. */
export function deferred_fetch() {
  const pending = new Map();
  const fetchImpl = (url) => new Promise((resolve, reject) => pending.set(url, { resolve, reject }));
  const answer = (url, status, body) =>
    pending.get(url).resolve(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } }));
  const fail = (url) => pending.get(url).reject(new TypeError('Failed to fetch'));
  return { fetchImpl, answer, fail, pending };
}

/** A fetch answering from a table of url → [status, body]; records every call. */
export function table_fetch(table) {
  const calls = [];
  const fetchImpl = async (url, init) => {
    calls.push({ url, init });
    const entry = typeof table === 'function' ? table(url, init, calls.length) : table[url];
    if (entry instanceof Error) throw entry;
    if (!entry) return new Response('', { status: 404 });
    const [status, body] = entry;
    return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
  };
  return { fetchImpl, calls };
}
