#pragma once

// Structured logging: an event is a message plus named fields under a target, written as
// one line on standard error when the process-wide directive lets it through.

#include <fmt/format.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::log {

enum class Level : int { off = 0, error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

inline constexpr std::string_view app_target = "orvane_app_lib";
inline constexpr std::string_view directive_env = "ORVANE_LOG";
inline constexpr std::string_view entry_directive = "info,orvane_core=debug,orvane_app=debug";
inline constexpr std::string_view run_app_directive = "info,orvane_core=debug";

// One name=value pair of an event; the value is formatted once, when the event is made.
struct Field {
  std::string_view name;
  std::string value;

  template <class T>
  Field(std::string_view n, const T& v) : name(n), value(fmt::format("{}", v)) {}
};

// "info,orvane_core=debug": a bare level sets every target; "target=level" sets every target
// that begins with that text, the longest matching prefix winning. Targets that nothing
// matches log nothing.
class Directive {
 public:
  static std::optional<Directive> parse(std::string_view text);
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Entry {
    std::string target;  // empty: the bare level
    Level level;
  };
  std::vector<Entry> entries_;
};

// Installs the sink with the directive from ORVANE_LOG, or `default_directive` when that is
// unset or does not parse. Returns false when a sink is already installed (nothing changes).
bool init_logging(std::string_view default_directive);

bool enabled(Level level, std::string_view target);
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

// Sends finished lines somewhere else than standard error (tests read them back this way);
// an empty function restores standard error.
void set_line_writer(std::function<void(std::string_view line)> writer);

// The same, for lines produced elsewhere (tests read them back through a capture).
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour);

inline void error(std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::error, app_target, message, fields);
}
inline void warn(std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::warn, app_target, message, fields);
}
inline void info(std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::info, app_target, message, fields);
}
inline void debug(std::string_view message, std::initializer_list<Field> fields = {}) {
  event(Level::debug, app_target, message, fields);
}

}  // namespace orvane::log
