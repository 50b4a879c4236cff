/*
 * Parses JSON text while a callback watches the parser's events for a member name that occurs
 * twice in one object. The callback keeps a stack of name sets, one per open object, because the
 * finished document no longer shows a repeat.
 */
#include "json/reader.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>
#include <vector>

namespace orvane::json {

std::expected<nlohmann::json, std::string> read_document(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  std::vector<std::unordered_set<std::string>> open;  // the names seen in each open object
  std::optional<std::string> repeated;
  const auto watch = [&](int, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
        open.emplace_back();
        break;
      case Event::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Event::key:
        // Only the innermost object's set is consulted, so {"a":{"a":1}} passes. The first repeat
        // found is the one reported.
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second && !repeated)
          repeated = parsed.get<std::string>();
        break;
      default:
        break;
    }
    // Returning true keeps the value; a repeat does not stop the parse, so a later syntax error is
    // reported instead.
    return true;
  };
  nlohmann::json doc = nlohmann::json::parse(text, watch, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected(std::string("the body is not valid JSON"));
  if (repeated) return std::unexpected(fmt::format("duplicate member \"{}\"", *repeated));
  return doc;
}

}  // namespace orvane::json
