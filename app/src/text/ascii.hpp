#pragma once

// Comparisons for protocol text (header values, schemes, file extensions, log levels): ASCII
// only, whatever the process locale says.

#include <string>
#include <string_view>

namespace orvane::text {

char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Without the spaces and tabs at either end (HTTP's optional white space).
std::string_view trim_blanks(std::string_view s);

// Text for a single log line: each run of control characters becomes one space, and no space
// is left at the end.
std::string one_line(std::string_view text);

// Text that may quote what a client sent, fit to send back: each C0 or C1 control character
// (and DEL) is written as its escape "\u0000", so nothing is lost and nothing can cut or drive
// the reader of the answer. Everything else is kept as it is.
std::string escape_controls(std::string_view text);

}  // namespace orvane::text
