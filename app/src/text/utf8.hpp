#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvane::text {

// Length of the well-formed UTF-8 sequence at the start of `s` (non-empty), or 0 when it is
// ill-formed; then `bad` holds the length of its maximal ill-formed prefix (at least 1), the
// unit that Unicode replaces by one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad);

bool is_valid_utf8(std::string_view s);

// The number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view s);

// The one rule for text a user gives us to keep (a place name, a watched satellite): no C0 or
// C1 control characters (they end strings early in other programs or drive terminals) and no
// bidirectional embeddings, overrides or isolates (they turn the page's other words around).
// The first such character, or nullopt; an ill-formed sequence counts as U+FFFD.
std::optional<char32_t> first_forbidden_text_character(std::string_view s);

}  // namespace orvane::text
