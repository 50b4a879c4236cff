#include "shell/navigation.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "text/ascii.hpp"

namespace orvane::app {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
  bool operator==(const Origin&) const = default;
};

using text::ascii_lower;

// Only http and https count: every other scheme (data:, javascript:, file:, about:) has no
// place in the window.
std::optional<Origin> parse_origin(std::string_view uri) {
  const auto colon = uri.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  Origin o{ascii_lower(uri.substr(0, colon)), {}, 0};
  if (o.scheme == "http") {
    o.port = 80;
  } else if (o.scheme == "https") {
    o.port = 443;
  } else {
    return std::nullopt;
  }
  std::string_view authority = uri.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // "http://localhost:13742@elsewhere/" names the host "elsewhere": never ours.
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (const auto port_colon = authority.rfind(':');
      port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    const std::string_view digits = authority.substr(port_colon + 1);
    if (!digits.empty()) {
      if (digits.size() > 5 ||
          !std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
      o.port = std::stoi(std::string(digits));
    }
  }
  if (host.empty()) return std::nullopt;
  o.host = ascii_lower(host);
  return o;
}

bool is_web_address(std::string_view uri) { return parse_origin(uri).has_value(); }

}  // namespace

bool same_origin(std::string_view uri, std::string_view origin) {
  const auto a = parse_origin(uri);
  const auto b = parse_origin(origin);
  return a && b && *a == *b;
}

NavigationVerdict judge_navigation(const NavigationRequest& request, std::string_view home_origin) {
  if (!request.new_context) {
    if (same_origin(request.uri, home_origin)) return NavigationVerdict::allow;
    // Empty frames are what the web view itself starts sub-frames with.
    if (request.uri == "about:blank" || request.uri == "about:srcdoc")
      return NavigationVerdict::allow;
  }
  // A link the user followed out of the page belongs in the browser; a script opening windows
  // or moving the page away on its own is not followed at all.
  if (request.user_gesture && is_web_address(request.uri))
    return NavigationVerdict::open_in_browser;
  return NavigationVerdict::refuse;
}

}  // namespace orvane::app
