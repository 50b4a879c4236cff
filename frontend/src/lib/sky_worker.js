// The sky worker: reads the live stream and the initial snapshot off the page's thread
// and posts the page only summaries and changes (sky_feed.js).
import { SkyFeed } from './sky_feed.js';
import { epoch_ms, read_sky_stream, subscribe_sky } from './sky_data.js';
import { SKY_URL, json_if_ok } from './api.js';

// The stream is read with fetch where responses can be read as they arrive, else with
// an EventSource; a worker with neither tells the page, which then reads it itself.
const streams = typeof fetch === 'function' && typeof TextDecoderStream === 'function' && typeof ReadableStream === 'function';
if (!streams && typeof EventSource !== 'function') {
  self.postMessage({ type: 'unsupported' });
} else {
  const feed = new SkyFeed((message) => self.postMessage(message), epoch_ms);
  const on_snapshot = (snapshot, arrival_ms) => feed.stream(snapshot, arrival_ms);
  const on_error = () => feed.error();
  if (streams) read_sky_stream(on_snapshot, on_error);
  else subscribe_sky(on_snapshot, on_error);
  json_if_ok(SKY_URL).then((body) => {
    if (body !== undefined) feed.initial(body);
  });
}
