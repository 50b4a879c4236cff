/*
 * Turns a directive text such as "info,orvane_core=debug" into a filter and writes the events that
 * pass it as text lines. init_logging has to run first: until it has published a sink, enabled
 * answers false and event drops everything. After that, event reads the sink without a lock,
 * filters, builds the line through format_line, and takes the write mutex only to hand the
 * finished line to the installed writer or to standard error.
 */
#include "log/log.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "text/ascii.hpp"

namespace orvane::log {
namespace {

// Names match in any ASCII case; an unknown word gives nullopt, which makes Directive::parse
// reject the whole text.
std::optional<Level> parse_level(std::string_view text) {
  const std::string lower = text::ascii_lower(text);
  if (lower == "off") return Level::off;
  if (lower == "error") return Level::error;
  if (lower == "warn") return Level::warn;
  if (lower == "info") return Level::info;
  if (lower == "debug") return Level::debug;
  if (lower == "trace") return Level::trace;
  return std::nullopt;
}

using text::trim_blanks;

// A blank inside a target fails here, so "my app=info" makes the whole directive text unreadable.
bool valid_target(std::string_view t) {
  return !t.empty() && std::ranges::all_of(t, [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

// The filter and the colour choice sit behind one pointer, so a thread that sees the sink sees
// both.
struct Sink {
  Directive directive;
  bool colour = true;
};

// Written once by init_logging, read by every event afterwards.
std::atomic<const Sink*> g_sink{nullptr};
// Makes the check for an existing sink and the store one step, so two callers cannot both install.
std::mutex g_install_mutex;
std::mutex g_write_mutex;
std::function<void(std::string_view)> g_line_writer;  // guarded by g_write_mutex

// Padded to five characters so that the targets line up.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return " WARN";
    case Level::info:
      return " INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
    case Level::off:
      break;
  }
  return "  OFF";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::error:
      return "\x1b[31m";
    case Level::warn:
      return "\x1b[33m";
    case Level::info:
      return "\x1b[32m";
    case Level::debug:
      return "\x1b[34m";
    case Level::trace:
      return "\x1b[35m";
    case Level::off:
      break;
  }
  return "";
}

// A backslash alone does not call for quotes; format_line escapes it only inside a quoted value.
bool needs_quotes(std::string_view v) {
  return v.empty() ||
         std::ranges::any_of(v, [](unsigned char c) { return c <= ' ' || c == '"' || c == '='; });
}

}  // namespace

std::optional<Directive> Directive::parse(std::string_view text) {
  Directive d;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view entry = trim_blanks(text.substr(0, comma));
    // With no comma left the rest becomes empty, which ends the loop after this entry.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (entry.empty()) continue;
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) {
      // Only a level may stand alone: a stray word such as "verbose" makes the whole text
      // unreadable (and the default applies) instead of silencing every other target.
      const auto level = parse_level(entry);
      if (!level) return std::nullopt;
      // The empty target is a prefix of every target with length 0, so a matching named entry
      // beats it.
      d.entries_.push_back({"", *level});
      continue;
    }
    const std::string_view target = trim_blanks(entry.substr(0, eq));
    const auto level = parse_level(trim_blanks(entry.substr(eq + 1)));
    if (!level || !valid_target(target)) return std::nullopt;
    d.entries_.push_back({std::string(target), *level});
  }
  // Texts such as "" or ",," hold no entry and count as unreadable, so init_logging moves on to
  // its next choice.
  if (d.entries_.empty()) return std::nullopt;
  return d;
}

// With "info,orvane_core=debug", the target "orvane_core::x" at debug matches both entries; length
// 11 beats 0, and 4 <= 4 passes. "orvane_app_lib" at debug matches only the bare entry, and 4 <= 3
// fails.
bool Directive::enabled(Level level, std::string_view target) const {
  const Entry* best = nullptr;
  for (const Entry& e : entries_) {
    if (!target.starts_with(e.target)) continue;
    // Later entries of the same length override earlier ones, as in "info,warn".
    if (best == nullptr || e.target.size() >= best->target.size()) best = &e;
  }
  // Level::off is 0 and would pass the <= test against every entry, so it is refused by name.
  return best != nullptr && level != Level::off &&
         static_cast<int>(level) <= static_cast<int>(best->level);
}

bool init_logging(std::string_view default_directive) {
  std::lock_guard lock(g_install_mutex);
  if (g_sink.load() != nullptr) return false;
  std::optional<Directive> directive;
  if (const char* env = std::getenv(std::string(directive_env).c_str()))
    directive = Directive::parse(env);
  if (!directive) directive = Directive::parse(default_directive);
  // Last resort, a text that parses, so the dereference below is valid.
  if (!directive) directive = Directive::parse("info");
  // An empty NO_COLOR counts as unset and leaves colour on.
  const char* no_colour = std::getenv("NO_COLOR");
  // Lives for the rest of the process: events may be logged from any thread until exit.
  g_sink.store(new Sink{*directive, no_colour == nullptr || *no_colour == '\0'});
  return true;
}

bool enabled(Level level, std::string_view target) {
  const Sink* sink = g_sink.load(std::memory_order_acquire);
  return sink != nullptr && sink->directive.enabled(level, target);
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour) {
  using namespace std::chrono;
  // Cut to whole microseconds so the fraction prints as six digits; subtracting the day then
  // leaves the UTC time of day.
  const auto now = floor<microseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day ymd{day};
  const hh_mm_ss tod{now - day};
  std::string line = fmt::format(
      "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", static_cast<int>(ymd.year()),
      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
      tod.minutes().count(), tod.seconds().count(), tod.subseconds().count());
  if (colour) {
    line += level_colour(level);
    line += level_name(level);
    line += "\x1b[0m";
  } else {
    line += level_name(level);
  }
  line += ' ';
  if (colour) line += "\x1b[2m";
  line += target;
  line += ':';
  if (colour) line += "\x1b[0m";
  line += ' ';
  line += message;
  for (const Field& f : fields) {
    line += ' ';
    line += f.name;
    line += '=';
    if (needs_quotes(f.value)) {
      line += '"';
      for (char c : f.value) {
        if (c == '"' || c == '\\') line += '\\';
        line += c;
      }
      line += '"';
    } else {
      line += f.value;
    }
  }
  line += '\n';
  return line;
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  const Sink* sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr || !sink->directive.enabled(level, target)) return;
  // Built before the lock is taken, so other threads wait only for the write itself.
  const std::string line = format_line(level, target, message, fields, sink->colour);
  std::lock_guard lock(g_write_mutex);
  // The writer runs with g_write_mutex held, so it must not call set_line_writer or log an event
  // that passes the filter: the mutex is not recursive.
  if (g_line_writer) {
    g_line_writer(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Waits for a write in progress; once this returns, no event is still inside the old writer.
void set_line_writer(std::function<void(std::string_view)> writer) {
  std::lock_guard lock(g_write_mutex);
  g_line_writer = std::move(writer);
}

}  // namespace orvane::log
