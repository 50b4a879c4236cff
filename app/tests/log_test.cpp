/*
 * Checks the two halves of logging apart from any sink: which records a filter text lets through,
 * and how a record is laid out as a line. The filter cases parse a text and then ask about one
 * level and target; the layout cases call the formatter directly, with and without colour.
 */
#include "log/log.hpp"

#include <gtest/gtest.h>

namespace orvane::log {
namespace {

TEST(Directive, ParsesAndFilters) {
  // Level and target describe the record being asked about, not the parsed result. In
  // "error,orvane_app=off" the prefix entry beats the bare level, so even an error from
  // orvane_app_lib is dropped.
  const struct {
    const char* text;
    bool parses;
    Level level;
    const char* target;
    bool enabled;
  } cases[] = {
      {"info,orvane_core=debug", true, Level::debug, "orvane_core", true},
      {"info,orvane_core=debug", true, Level::debug, "orvane_app_lib", false},
      {"info,orvane_core=debug", true, Level::info, "orvane_app_lib", true},
      {"info,orvane_core=debug,orvane_app=debug", true, Level::debug, "orvane_app_lib",
       true},  // prefix
      {"info,orvane_app_lib=warn,orvane_app=debug", true, Level::info, "orvane_app_lib",
       false},  // longest wins
      {"warn", true, Level::warn, "orvane_app_lib", true},
      {"warn", true, Level::info, "orvane_app_lib", false},
      {"WARN", true, Level::warn, "anything", true},
      {"off", true, Level::error, "orvane_app_lib", false},
      {"error,orvane_app=off", true, Level::error, "orvane_app_lib", false},
      {"trace", true, Level::trace, "x", true},
      {" info , orvane_core = trace ", true, Level::trace, "orvane_core", true},
      {"orvane_core=debug", true, Level::error, "orvane_app_lib",
       false},                                          // nothing for other targets
      {"orvane_core", false, Level::trace, "", false},  // a target needs a level
      {"info,,debug", true, Level::debug, "x", true},   // empty entries skipped; later wins
      {"", false, Level::info, "", false},
      {",", false, Level::info, "", false},
      {"loud", false, Level::info, "", false},
      {"info,orvane_core=loud", false, Level::info, "", false},
      {"info,=debug", false, Level::info, "", false},
      {"info,orvane core=debug", false, Level::info, "", false},
      {"verbose!", false, Level::info, "", false},
  };
  for (const auto& c : cases) {
    const auto d = Directive::parse(c.text);
    EXPECT_EQ(d.has_value(), c.parses) << '"' << c.text << '"';
    // The filter is queried only when parsing succeeded and was meant to, so rejected texts leave
    // their last columns unused.
    if (d && c.parses) {
      EXPECT_EQ(d->enabled(c.level, c.target), c.enabled)
          << '"' << c.text << "\" target " << c.target;
    }
  }
}

TEST(LogLine, TimeLevelTargetMessageFields) {
  const std::string plain =
      format_line(Level::info, "orvane_app_lib", "serving frontend",
                  {{"path", "/opt/orvane/static"}, {"count", 3}, {"note", "two words"}}, false);
  // 2025-01-02T03:04:05.123456Z  INFO orvane_app_lib: serving frontend path=... count=3 note="two
  // words"
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // The time varies between runs, so only its shape is probed here.
  EXPECT_EQ(plain[4], '-');
  // The timestamp takes 27 characters and a space follows, so the level starts at 28. INFO is
  // padded to five, hence the leading blank; only the value containing a space is quoted.
  EXPECT_EQ(plain.substr(28),
            " INFO orvane_app_lib: serving frontend path=/opt/orvane/static count=3 note=\"two "
            "words\"\n");

  const std::string coloured = format_line(Level::error, "orvane_app_lib", "bind: taken", {}, true);
  // The colour is reset right after the level, so it does not run into the target or message.
  EXPECT_NE(coloured.find("\x1b[31mERROR\x1b[0m"), std::string::npos);
  EXPECT_NE(coloured.find("bind: taken\n"), std::string::npos);
}

}  // namespace
}  // namespace orvane::log
