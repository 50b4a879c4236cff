/*
 * Installs a GLib log writer that turns each structured record into one event of our log. The
 * writer picks the domain and message out of the record's fields, maps the flags to a level and
 * asks the filter before passing the event on.
 */
#include "shell/gtk/glib_log_bridge.hpp"

#include <glib.h>

#include <mutex>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace orvane::app {
namespace {

// Tested from most to least severe, so a record with several level bits gets the gravest.
log::Level to_level(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return log::Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return log::Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return log::Level::info;
  return log::Level::debug;
}

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const auto* text = static_cast<const char*>(field.value);
  // GLib marks null-terminated text with a negative length; otherwise the length counts bytes and
  // no terminator is promised.
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<size_t>(field.length));
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer) {
  std::string_view domain = "default";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") {
      if (auto d = field_text(fields[i]); !d.empty()) domain = d;
    } else if (key == "MESSAGE") {
      message = field_text(fields[i]);
    }
  }
  const log::Level level = to_level(flags);
  std::string target = "glib::";
  target += domain;
  // The check first: GLib's debug chatter is frequent and almost always filtered out.
  if (log::enabled(level, target)) log::event(level, target, message);
  // Filtered records count as handled too.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_logging() {
  // GLib allows its writer to be set only once per process.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace orvane::app
