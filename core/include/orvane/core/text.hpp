#pragma once

#include <string_view>

namespace orvane::core {

// True for the code points Unicode marks White_Space (tab..carriage return, space, NEL,
// no-break space, the typographic spaces, line/paragraph separators, ideographic space).
bool is_unicode_space(char32_t c);

// UTF-8 text without the Unicode white space at either end. Bytes that are not valid
// UTF-8 count as ordinary characters and are kept.
std::string_view trim_unicode_space(std::string_view text);

// True when the text is empty or nothing but Unicode white space.
bool is_blank_unicode(std::string_view text);

}  // namespace orvane::core
