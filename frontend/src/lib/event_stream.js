// Reads a server-sent event stream with fetch, for the sky worker.
//
// The live sky comes as one event of about 450 KB every 3 s, its data a single line.
// The web views' own event-stream readers look for the end of a line from the start of
// that line each time a piece of it arrives, so one event costs them many passes over
// hundreds of kilobytes (in WebKitGTK more than half of the worker's time). Here every
// piece is looked at once: line ends are searched only in the new text, and the pieces
// of a line are joined once, when it is complete.
//
// Events follow the format of server-sent events: lines end with CR LF, LF or CR; a
// line starting with a colon is a comment; "event" names the event, "data" lines are
// joined by line feeds; an empty line dispatches. "id" and "retry" are not used.

/** Splits text that arrives in pieces into events: on_event(type, data). */
export class EventStreamParser {
  #on_event;
  #pieces = [];
  #after_cr = false;
  #type = '';
  #data = [];

  constructor(on_event) {
    this.#on_event = on_event;
  }

  /** Takes the next piece of the stream's text. */
  push(text) {
    let start = 0;
    // A CR LF split between two pieces is one line end.
    if (this.#after_cr && text.startsWith('\n')) start = 1;
    this.#after_cr = false;
    const ends = /\r\n|\r|\n/g;
    ends.lastIndex = start;
    for (let m = ends.exec(text); m; m = ends.exec(text)) {
      this.#pieces.push(text.slice(start, m.index));
      this.#line(this.#pieces.length === 1 ? this.#pieces[0] : this.#pieces.join(''));
      this.#pieces.length = 0;
      start = ends.lastIndex;
    }
    if (text.endsWith('\r')) this.#after_cr = true;
    if (start < text.length) this.#pieces.push(text.slice(start));
  }

  /** The stream ended: an event not yet ended by an empty line is dropped, as by the web views. */
  reset() {
    this.#pieces.length = 0;
    this.#after_cr = false;
    this.#type = '';
    this.#data.length = 0;
  }

  #line(line) {
    if (line === '') {
      if (this.#data.length) this.#on_event(this.#type || 'message', this.#data.join('\n'));
      this.#type = '';
      this.#data.length = 0;
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') this.#type = value;
    else if (field === 'data') this.#data.push(value);
  }
}

// How long to wait before connecting again after the stream failed or ended: the delay
// the web views use for their own event streams when the server names none.
export const RECONNECT_MS = 3000;

/**
 * Reads the event stream at `url` until closed, connecting again RECONNECT_MS after
 * every failure or end. on_event(type, data) for each event; on_error() whenever the
 * stream is lost or cannot be opened (a failed request, a status other than 2xx, a body
 * that cannot be read). Returns the function that closes it.
 */
export function read_event_stream(url, on_event, on_error, { retry_ms = RECONNECT_MS } = {}) {
  const stop = new AbortController();
  const parser = new EventStreamParser(on_event);
  const read_once = async () => {
    const response = await fetch(url, { headers: { Accept: 'text/event-stream' }, cache: 'no-store', signal: stop.signal });
    if (!response.ok || !response.body) {
      response.body?.cancel().catch(() => {});
      throw new Error(`event stream answered ${response.status}`);
    }
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      parser.push(value);
    }
  };
  (async () => {
    while (!stop.signal.aborted) {
      try {
        await read_once();
      } catch {
        // Lost or refused: said below, like an end.
      }
      parser.reset();
      if (stop.signal.aborted) return;
      on_error();
      await new Promise((r) => setTimeout(r, retry_ms));
    }
  })();
  return () => stop.abort();
}
