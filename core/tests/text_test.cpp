#include "orvane/core/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orvane::core {
namespace {

TEST(DecodeUtf8, CodePointsAndTheMaximalIllFormedPrefix) {
  const struct {
    const char* what;
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;
    std::size_t bad;
  } cases[] = {
      {"ASCII", "A", U'A', 1, 0},
      {"two bytes", "\xC3\xA9", 0xE9, 2, 0},
      {"three bytes", "\xE2\x80\xAE", 0x202E, 3, 0},
      {"four bytes", "\xF0\x9F\x9B\xB0", 0x1F6F0, 4, 0},
      {"highest", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 0},
      {"only the first sequence", "\xC3\xA9xyz", 0xE9, 2, 0},
      {"lone continuation", "\x80", 0, 0, 1},
      {"overlong two", "\xC0\xAF", 0, 0, 1},
      {"overlong three", "\xE0\x80\xAF", 0, 0, 1},
      {"surrogate", "\xED\xA0\x80", 0, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 1},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0, 1},
      {"cut short", "\xE2\x80", 0, 0, 2},
      {"cut by ASCII", "\xF0\x9F\x9Bx", 0, 0, 3},
  };
  for (const auto& c : cases) {
    const Utf8Sequence s = decode_utf8(c.bytes);
    EXPECT_EQ(s.length, c.length) << c.what;
    EXPECT_EQ(s.bad, c.bad) << c.what;
    if (c.length != 0) {
      EXPECT_EQ(s.code_point, c.code_point) << c.what;
    }
    EXPECT_EQ(is_valid_utf8(c.bytes), c.length != 0) << c.what;
  }
  EXPECT_EQ(code_point_count("a\xC3\xA9\xF0\x9F\x9B\xB0"), 3u);
  EXPECT_EQ(trim_unicode_space("\xE3\x80\x80 x\xC2\xA0"), "x");
}

// Text a user gives us to keep: what is refused, and what is not (scripts, marks and emoji
// that show as themselves).
TEST(FirstForbiddenTextCharacter, ControlsDirectionsInvisiblesAndSeparators) {
  const struct {
    std::string_view text;
    std::optional<char32_t> found;
  } cases[] = {
      {"Paris", std::nullopt},
      {"\xD7\x90\xD7\x91 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", std::nullopt},  // Hebrew, Arabic
      {"Caf\xC3\xA9 \xF0\x9F\x9B\xB0", std::nullopt},                       // é, a satellite emoji
      {"A\xE2\x80\x8A"
       "B",
       std::nullopt},  // hair space: white space, shown as space
      {"A\x07"
       "B",
       0x07},
      {"A\xC2\x85", 0x85},
      {"x\xE2\x80\xAEy", 0x202E},
      {"x\xE2\x81\xA7y", 0x2067},
      {"I\xE2\x80\x8BSS", 0x200B},            // zero-width space
      {"I\xE2\x80\x8CSS", 0x200C},            // zero-width non-joiner
      {"I\xE2\x80\x8DSS", 0x200D},            // zero-width joiner
      {"I\xE2\x80\x8ESS", 0x200E},            // left-to-right mark
      {"I\xE2\x80\x8FSS", 0x200F},            // right-to-left mark
      {"I\xD8\x9CSS", 0x061C},                // Arabic letter mark
      {"I\xE2\x80\xA8SS", 0x2028},            // line separator
      {"I\xE2\x80\xA9SS", 0x2029},            // paragraph separator
      {"\xEF\xBB\xBFISS", 0xFEFF},            // byte-order mark
      {"ISS\xF3\xA0\x80\x81", 0xE0001},       // language tag
      {"ISS\xF3\xA0\x81\xBF", 0xE007F},       // cancel tag
      {"ISS\xF3\xA0\x82\x80", std::nullopt},  // U+E0080, past the tags
      {"I\xE2\x80\x8BS\x07", 0x200B},         // the first one found
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_forbidden_text_character(c.text), c.found) << c.text;
  }
}

}  // namespace
}  // namespace orvane::core
