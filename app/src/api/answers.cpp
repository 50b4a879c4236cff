/*
 * Builds the ready-made answers that endpoints share: a 404 in JSON, a 500 in plain text, and the
 * check a JSON request must pass before its body is read.
 */
#include "api/answers.hpp"

#include <fmt/format.h>

#include <string>

#include "json/writer.hpp"
#include "text/ascii.hpp"

namespace orvane::app {
namespace {

// "application/json", any case, parameters such as "; charset=utf-8" allowed.
bool is_json_content_type(std::string_view ct) {
  // Without a ';' find() gives npos and substr keeps the whole text; "Application/JSON ;
  // charset=utf-8" is cut to "Application/JSON " and then trimmed, so it matches too.
  return text::ascii_iequals(text::trim_blanks(ct.substr(0, ct.find(';'))), "application/json");
}

}  // namespace

Response not_found_response(std::string_view name) {
  std::string body;
  json::JsonWriter w(body);
  w.begin_object().member("error", fmt::format("'{}' not found", name)).end_object();
  return json_response(std::move(body), http::status::not_found);
}

Response clock_failure_response(std::string_view reason) {
  return text_response(http::status::internal_server_error,
                       fmt::format("cannot read the clock: {}", reason));
}

std::optional<Response> refuse_json_body(const Request& request) {
  const auto& msg = request.message;
  // The type is judged before the size, so a request that fails both gets the 415.
  if (!is_json_content_type(msg[http::field::content_type])) {
    return error_response(
        {http::status::unsupported_media_type, "the body must be sent as application/json"});
  }
  if (msg.body().size() > max_request_body_bytes) {
    return error_response(
        {http::status::payload_too_large,
         fmt::format("the body must not exceed {} bytes", max_request_body_bytes)});
  }
  return std::nullopt;
}

}  // namespace orvane::app
