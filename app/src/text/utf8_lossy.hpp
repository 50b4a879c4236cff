#pragma once

#include <string>
#include <string_view>

namespace orvane::app {

// Bytes from outside (a download) as valid UTF-8: each maximal subpart of an ill-formed
// sequence becomes one U+FFFD, the way browsers and most decoders count them, so a broken
// byte costs one replacement character and never swallows the valid text after it.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace orvane::app
