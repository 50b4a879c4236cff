// The star catalogue file (JSON) as read at start-up.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/star_catalog.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvane::app::parse_star_catalog(text);
  return 0;
}
