/*
 * Serves the published sky snapshot, once as a plain answer and continuously as an event stream.
 * Both send text prepared in the snapshot. The stream alternates between sending the newest
 * snapshot and waiting for the next, with comments to fill long silences.
 */
#include "api/sky.hpp"

#include "sky/snapshot.hpp"

namespace orvane::app {

Response get_sky(const Request&, const SkyReceiver& rx) {
  const SkyValue sky = rx.read();
  // Nothing has been published yet, which is a 503; a snapshot without its JSON text is a 500.
  if (!sky) return empty_response(http::status::service_unavailable);
  if (!sky->sorted_json) return empty_response(http::status::internal_server_error);
  return json_response(sky->sorted_json);
}

net::awaitable<void> sky_stream(const Request&, SkyReceiver rx, ResponseStream& out,
                                std::chrono::milliseconds keep_alive) {
  http::fields headers;
  headers.set(http::field::content_type, "text/event-stream");
  headers.set(http::field::cache_control, "no-cache");
  if (!co_await out.write_head(http::status::ok, std::move(headers))) co_return;

  using Clock = std::chrono::steady_clock;
  auto last_sent = Clock::now();
  for (;;) {
    // The newest snapshot only; its bytes were written once, at publication, and are shared
    // with every other client.
    if (const SkyValue sky = rx.read_and_mark_seen()) {
      const std::shared_ptr<const std::string> event = sky->event;
      if (!co_await out.write_chunk(*event)) co_return;
      last_sent = Clock::now();
    }
    for (;;) {
      // The deadline counts from the last write, so regular snapshots put the keep-alive off.
      const SkyReceiver::Wait w = co_await rx.wait_for_change_until(last_sent + keep_alive);
      if (w == SkyReceiver::Wait::closed) co_return;
      if (w == SkyReceiver::Wait::changed) break;
      if (!co_await out.write_chunk(keep_alive_comment)) co_return;
      // Without this the deadline would stay in the past and comments would go out without a
      // pause.
      last_sent = Clock::now();
    }
  }
}

}  // namespace orvane::app
