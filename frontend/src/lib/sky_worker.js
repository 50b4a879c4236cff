// The sky worker: reads the live stream and the initial snapshot off the page's thread
// and posts the page only summaries and changes (sky_feed.js).
import { SkyFeed } from './sky_feed.js';
import { SKY_URL, epoch_ms, json_if_ok, subscribe_sky } from './sky_data.js';

if (typeof EventSource !== 'function') {
  self.postMessage({ type: 'unsupported' });
} else {
  const feed = new SkyFeed((message) => self.postMessage(message), epoch_ms);
  subscribe_sky(
    (snapshot, arrival_ms) => feed.stream(snapshot, arrival_ms),
    () => feed.error(),
    EventSource,
  );
  json_if_ok((input, init) => fetch(input, init), SKY_URL).then((body) => {
    if (body !== undefined) feed.initial(body);
  });
}
