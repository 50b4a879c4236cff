/*
 * Checks the kind of request first and then the asking page's origin, against a list that the
 * second function derives from the window's home origin.
 */
#include "shell/permission.hpp"

#include "shell/navigation.hpp"

namespace orvane::app {

PermissionVerdict judge_permission(PermissionKind kind, std::string_view page_uri,
                                   std::span<const std::string> own_origins) {
  if (kind != PermissionKind::notification) return PermissionVerdict::refuse;
  for (const auto& origin : own_origins) {
    if (same_origin(page_uri, origin)) return PermissionVerdict::grant;
  }
  return PermissionVerdict::refuse;
}

std::vector<std::string> own_origins(std::string_view home_origin) {
  std::vector<std::string> out{std::string(home_origin)};
  constexpr std::string_view localhost = "://localhost:";
  if (const auto at = home_origin.find(localhost); at != std::string_view::npos) {
    std::string twin(home_origin);
    twin.replace(at, localhost.size(), "://127.0.0.1:");
    out.push_back(std::move(twin));
  }
  return out;
}

}  // namespace orvane::app
