#pragma once

// Decoding of request targets: the path and the query of "/a/b?c=d".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::app {

// "%41+b" -> "A+b" (or "A b" with plus_as_space). Fails on a '%' without two hex digits
// after it and on a result that is not valid UTF-8.
std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space = false);

// Splits the raw path on '/' and decodes each segment; "/a/%2F/" -> {"a", "/", ""}.
// Decoding after splitting keeps an encoded "/" inside its segment.
std::optional<std::vector<std::string>> decode_path_segments(std::string_view raw_path);

// "days=14&min_alt=10" -> pairs in the order given ('+' is a space, as in form encoding).
// The error text is a reason fit for a 400 answer.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
std::expected<QueryPairs, std::string> parse_query(std::string_view raw_query);

}  // namespace orvane::app
