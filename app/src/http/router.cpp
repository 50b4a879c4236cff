/*
 * Maps a request's method and path to the handler that answers it, or to a ready 400, 404 or 405.
 * Patterns are cut into segments at registration; resolve cuts the path likewise and tries the
 * routes in the order they were added. It leaves the decoded segments and captures in the request
 * and returns a pointer into the router itself, so the router must stay alive and unchanged while
 * that handler is in use.
 */
#include "http/router.hpp"

#include <algorithm>

#include "http/url.hpp"

namespace orvane::app {
namespace {

// The last piece is stored before the loop ends, so there is at least one segment: "/" gives a
// single empty one, and "/a/" gives "a" and an empty one, which keeps it apart from "/a".
std::vector<std::string> split_pattern(std::string_view pattern) {
  std::vector<std::string> out;
  if (pattern.starts_with('/')) pattern.remove_prefix(1);
  while (true) {
    const auto slash = pattern.find('/');
    out.emplace_back(pattern.substr(0, slash));
    if (slash == std::string_view::npos) break;
    pattern.remove_prefix(slash + 1);
  }
  return out;
}

std::string join_pattern(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) out += '/' + s;
  return out;
}

// A capture ":name.ics" is the parameter `name` followed by the literal suffix ".ics".
struct Capture {
  std::string_view name;
  std::string_view suffix;
};
// The first dot starts the suffix: ":name.ics" gives "name" and ".ics". Both views point into the
// pattern segment, which must outlive them.
Capture capture_of(std::string_view pattern_segment) {
  const std::string_view rest = pattern_segment.substr(1);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, dot), rest.substr(dot)};
}

// `raw` holds the segments as sent: a suffix must be written out there, so a name that ends
// in ".ics" itself can still be asked for with its dot escaped ("X%2Eics").
bool matches(const std::vector<std::string>& pattern, const std::vector<std::string>& segments,
             const std::vector<std::string>& raw) {
  if (pattern.size() != segments.size() || raw.size() != segments.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (!pattern[i].starts_with(':')) {
      if (pattern[i] != segments[i]) return false;
    } else if (!raw[i].ends_with(capture_of(pattern[i]).suffix)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view Request::param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return {};
}

// On false both outputs are left untouched. Only the first '?' splits: "/x?a?b" gives "/x" and
// "a?b".
bool split_target(std::string_view target, std::string& path, std::string& query) {
  if (!target.starts_with('/')) return false;
  const auto q = target.find('?');
  path = target.substr(0, q);
  query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
  return true;
}

Router& Router::route(http::verb method, std::string_view pattern, Handler handler) {
  routes_.push_back(Route{method, split_pattern(pattern), std::move(handler)});
  return *this;
}

// Copies the child's routes as they are now; routes added to it later, and its fallback, do not
// come along.
Router& Router::nest(std::string_view prefix, const Router& child) {
  for (const Route& r : child.routes_) {
    routes_.push_back(
        Route{r.method, split_pattern(std::string(prefix) + join_pattern(r.pattern)), r.handler});
  }
  return *this;
}

Router& Router::fallback(PlainHandler h) {
  fallback_ = std::move(h);
  return *this;
}

Router::Resolution Router::resolve(Request& request) const {
  if (!split_target(request.message.target(), request.path, request.query)) {
    return error_response(
        {http::status::bad_request, "the request target must be a path starting with '/'"});
  }
  auto segments = decode_path_segments(request.path);
  if (!segments) {
    return error_response({http::status::bad_request,
                           "invalid path: bad percent-encoding or text that is not UTF-8"});
  }
  request.segments = std::move(*segments);
  const std::vector<std::string> raw_segments = split_pattern(request.path);

  const http::verb method = request.message.method();
  std::string allow;
  std::vector<http::verb> allowed;
  for (const Route& r : routes_) {
    if (!matches(r.pattern, request.segments, raw_segments)) continue;
    if (r.method == method || (r.method == http::verb::get && method == http::verb::head)) {
      request.params.clear();
      for (std::size_t i = 0; i < r.pattern.size(); ++i) {
        if (!r.pattern[i].starts_with(':')) continue;
        const Capture c = capture_of(r.pattern[i]);
        const std::string& segment = request.segments[i];
        // The suffix was found in the raw text, so one without '%' also ends the decoded text:
        // "A.B.ics" has 7 characters, and 7 - 4 leaves "A.B".
        request.params.emplace_back(c.name, segment.substr(0, segment.size() - c.suffix.size()));
      }
      return &r.handler;
    }
    // Two routes of one method can match one path (":name.ics" and ":name").
    if (std::find(allowed.begin(), allowed.end(), r.method) != allowed.end()) continue;
    // With GET and PUT routes added in that order for this path, a POST ends up with
    // "GET,HEAD,PUT".
    allowed.push_back(r.method);
    if (!allow.empty()) allow += ',';
    allow += http::to_string(r.method);
    if (r.method == http::verb::get) allow += ",HEAD";
  }
  // Tested before the fallback, so a known path asked with the wrong method gets 405.
  if (!allow.empty()) return method_not_allowed(allow);
  if (fallback_) return &*fallback_;
  return empty_response(http::status::not_found);
}

// Compares addresses, not functions: resolve hands out the address of the handler held in
// fallback_. A ready answer gives false.
bool Router::is_fallback(const Resolution& resolution) const {
  const auto* handler = std::get_if<const Handler*>(&resolution);
  return handler && fallback_ && *handler == &*fallback_;
}

}  // namespace orvane::app
