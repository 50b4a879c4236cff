#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::core {

// One UTF-8 sequence read from the front of some text.
struct Utf8Sequence {
  char32_t code_point = 0;  // meaningful only when well-formed
  std::size_t length = 0;   // bytes of the sequence; 0 when it is ill-formed
  // When ill-formed: the length of its maximal ill-formed prefix (at least 1), the unit that
  // Unicode replaces by one U+FFFD.
  std::size_t bad = 0;
};

// The sequence at the start of `s` (not empty). Overlong forms, surrogates and anything above
// U+10FFFF are ill-formed. This is the program's one UTF-8 decoder.
Utf8Sequence decode_utf8(std::string_view s);

// Whether the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);

// The number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view s);

// True for the code points Unicode marks White_Space (tab..carriage return, space, NEL,
// no-break space, the typographic spaces, line/paragraph separators, ideographic space).
bool is_unicode_space(char32_t c);

// UTF-8 text without the Unicode white space at either end. Bytes that are not valid
// UTF-8 count as ordinary characters and are kept.
std::string_view trim_unicode_space(std::string_view text);

// True when the text is empty or nothing but Unicode white space.
bool is_blank_unicode(std::string_view text);

}  // namespace orvane::core
