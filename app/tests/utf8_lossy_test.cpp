/*
 * Checks that decoding leaves valid UTF-8 unchanged and puts one U+FFFD in place of each maximal
 * ill-formed subpart. A single table of byte strings is run through the decoder and compared with
 * the expected text.
 */
#include "text/utf8_lossy.hpp"

#include <gtest/gtest.h>

#include <string>

using orvane::app::decode_utf8_lossy;

namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

}  // namespace

TEST(DecodeUtf8Lossy, ReplacesEachMaximalSubpart) {
  // A truncated sequence becomes one mark, while E0 80 80 becomes three, because 80 may not follow
  // E0. Some literals are split because a hex escape would otherwise swallow a following letter
  // such as b.
  const Case cases[] = {
      {"ascii and valid multi-byte text pass through",
       "ISS (ZARYA) \xC3\xA9\xE2\x82\xAC\xF0\x9F\x9B\xB0",
       "ISS (ZARYA) \xC3\xA9\xE2\x82\xAC\xF0\x9F\x9B\xB0"},
      {"empty", "", ""},
      {"lone continuation bytes: one each",
       "a\x80\xBF"
       "b",
       "a" + R + R + "b"},
      {"bytes that never lead: C0, C1, F5..FF", "\xC0\xC1\xF5\xFF", R + R + R + R},
      {"truncated three-byte sequence is one subpart",
       "\xE2\x82"
       "x",
       R + "x"},
      {"truncated four-byte sequence at the end", "ok\xF0\x9F\x9B", "ok" + R},
      {"overlong E0 form: lead alone, then continuations", "\xE0\x80\x80", R + R + R},
      {"surrogate via ED: lead alone, then continuations", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF via F4 90", "\xF4\x90\x80\x80", R + R + R + R},
      {"a new lead inside a sequence starts afresh", "\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
      {"the standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + R + R + R + "b" + R + "c" + R + R + "d"},
      {"a bad byte in a TLE name leaves the element lines intact", "SAT \xFF\n1 25544U\n",
       "SAT " + R + "\n1 25544U\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.what;
}
