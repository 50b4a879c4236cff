#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// The one rule for text a user gives us to keep (a place name, a watched satellite): no C0 or
// C1 control characters (they end strings early in other programs or drive terminals), no
// bidirectional embeddings, overrides, isolates or marks (they turn the page's other words
// around), no invisible characters (zero-width spaces and joiners, the byte-order mark, tag
// characters) and no line or paragraph separators. The first such character, or nullopt; an
// ill-formed sequence counts as U+FFFD.
std::optional<char32_t> first_forbidden_text_character(std::string_view s);

// The most characters a satellite's name keeps (a name of 100,000 would travel in every
// snapshot).
inline constexpr std::size_t max_satellite_name_chars = 100;

// A satellite's name as another program sent it, made fit to show: every character the rule
// above refuses is dropped (the white-space ones among them become a space), an ill-formed
// sequence becomes U+FFFD, white space at either end goes, and the rest is cut at
// max_satellite_name_chars characters. May be empty.
std::string clean_satellite_name(std::string_view name);

}  // namespace orvane::core
