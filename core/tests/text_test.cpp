/*
 * Checks the UTF-8 decoder against a table of well-formed and ill-formed sequences, then counting
 * and trimming built on code points. In each row either length or bad is nonzero, and that decides
 * which expectations apply.
 */
#include "orvane/core/text.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace orvane::core {
namespace {

TEST(DecodeUtf8, CodePointsAndTheMaximalIllFormedPrefix) {
  const struct {
    const char* what;
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;
    // Bytes to skip after an error. E2 80 could still have become a character, so it counts 2,
    // while in E0 80 AF the second byte is already impossible and only the lead counts.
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
    if (c.length != 0) EXPECT_EQ(s.code_point, c.code_point) << c.what;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.length != 0) << c.what;
  }
  // Seven bytes, 1 + 2 + 4, make three code points.
  EXPECT_EQ(code_point_count("a\xC3\xA9\xF0\x9F\x9B\xB0"), 3u);
  EXPECT_EQ(trim_unicode_space("\xE3\x80\x80 x\xC2\xA0"), "x");
}

}  // namespace
}  // namespace orvane::core
