// The body of PUT /api/v1/observer.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/observer.hpp"
#include "json/writer.hpp"
#include "sky/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto observer = orvane::app::observer_from_json(body);
  if (observer) {
    // What is accepted is written back out to every client.
    std::string out;
    orvane::json::JsonWriter writer(out);
    orvane::app::write_observer(writer, *observer);
  }
  return 0;
}
