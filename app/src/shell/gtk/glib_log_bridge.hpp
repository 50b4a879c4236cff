#pragma once

namespace orvane::app {

// GLib, GTK and WebKit log through GLib's structured log interface; this sends every record
// into our sink under the target "glib::<domain>", filtered like our own events. Only the
// first call has an effect.
void route_glib_logging();

}  // namespace orvane::app
