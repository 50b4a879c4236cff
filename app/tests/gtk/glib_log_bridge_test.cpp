// GLib's records (GTK's and WebKit's among them) in our sink, under our filter.

#include "shell/gtk/glib_log_bridge.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace {

TEST(GlibLogBridge, RecordsReachOurSinkUnderOurFilter) {
  ::unsetenv("ORVANE_LOG");
  ::setenv("NO_COLOR", "1", 1);
  // The bridge's targets are "glib::" plus the domain, so Noisy has its own entry: its warning is
  // dropped while its critical, which arrives as ERROR, passes. Other domains fall under info.
  ASSERT_TRUE(orvane::log::init_logging("info,glib::Noisy=error"));
  std::vector<std::string> lines;
  orvane::log::set_line_writer([&](std::string_view line) { lines.emplace_back(line); });
  orvane::app::route_glib_logging();

  struct Case {
    const char* domain;
    GLogLevelFlags level;
    const char* text;
    const char* expected;  // a piece of the line, or nullptr when nothing may be written
  };
  const Case cases[] = {
      {"Gtk", G_LOG_LEVEL_WARNING, "a gtk warning", " WARN glib::Gtk: a gtk warning"},
      {"Gdk", G_LOG_LEVEL_CRITICAL, "a critical", "ERROR glib::Gdk: a critical"},
      {"GLib", G_LOG_LEVEL_MESSAGE, "a message", " INFO glib::GLib: a message"},
      {nullptr, G_LOG_LEVEL_INFO, "no domain", " INFO glib::default: no domain"},
      {"Gtk", G_LOG_LEVEL_DEBUG, "below the filter", nullptr},
      {"Noisy", G_LOG_LEVEL_WARNING, "silenced by its own entry", nullptr},
      {"Noisy", G_LOG_LEVEL_CRITICAL, "still above it", "ERROR glib::Noisy: still above it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    lines.clear();
    // The text goes in as an argument so that it is not read as a format string.
    g_log(c.domain, c.level, "%s", c.text);
    if (c.expected == nullptr) {
      // The streamed part is evaluated only on failure, when lines has a first element.
      EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines.front().find(c.expected), std::string::npos) << lines.front();
    }
  }

  lines.clear();
  // Structured records bypass the g_log handlers and go to GLib's writer function, so this covers
  // a second route. MESSAGE must be the last key, followed by its format and arguments.
  g_log_structured("WebKit", G_LOG_LEVEL_WARNING, "MESSAGE", "structured %d", 7);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find(" WARN glib::WebKit: structured 7"), std::string::npos)
      << lines.front();
  // The writer captured lines by reference, so it is replaced before that vector goes away.
  orvane::log::set_line_writer({});
}

}  // namespace
