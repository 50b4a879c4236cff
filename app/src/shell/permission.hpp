#pragma once

// What the window answers when the page asks for a permission. The page needs one thing, to
// show pass alerts as desktop notifications, and only our own page may have it; every other
// request (camera, location, another origin's notifications, ...) is refused.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

enum class PermissionKind { notification, other };
enum class PermissionVerdict { grant, refuse };

// `page_uri` is the address of the page that asks; `own_origins` the backend's origins.
PermissionVerdict judge_permission(PermissionKind kind, std::string_view page_uri,
                                   std::span<const std::string> own_origins);

// The window's home origin and its loopback twin: the same page is reachable as
// "http://localhost:P" and "http://127.0.0.1:P".
std::vector<std::string> own_origins(std::string_view home_origin);

}  // namespace orvane::app
