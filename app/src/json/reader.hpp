#pragma once

// JSON documents sent to us (request bodies, the files we keep), read strictly: nlohmann's
// parser keeps the last of two members with one name, so {"name":"A","name":"B"} would mean
// whatever the reader of the text happens to pick. A repeated member is refused instead, as a
// repeated query field is.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvane::json {

// The document, or the reason it is refused: "the body is not valid JSON" or
// "duplicate member \"name\"" (at any depth).
std::expected<nlohmann::json, std::string> read_document(std::string_view text);

}  // namespace orvane::json
