#pragma once

// The form in which place names and typed text are compared: lower case, accents and other
// marks dropped, letters that have no decomposition spelt the way people type them on a
// plain keyboard ("ß" -> "ss", "ø" -> "o", "ł" -> "l"), apostrophes dropped ("N'Djamena" ->
// "ndjamena"), and every other run of punctuation and space one space, none at either end.
// So "Zürich", "zurich" and "ZÜRICH" meet, and "Saint-Étienne" is "saint etienne".

#include <string>
#include <string_view>

namespace orvane::app {

// `text` must be valid UTF-8 (the request reader refuses anything else); an ill-formed byte
// is treated as a separator.
std::string search_fold(std::string_view text);

}  // namespace orvane::app
