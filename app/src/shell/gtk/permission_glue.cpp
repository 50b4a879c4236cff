#include "shell/gtk/permission_glue.hpp"

#include "log/log.hpp"
#include "shell/permission.hpp"

namespace orvane::app {
namespace {

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer origins_ptr) {
  const auto& origins = *static_cast<const std::vector<std::string>*>(origins_ptr);
  const PermissionKind kind = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)
                                  ? PermissionKind::notification
                                  : PermissionKind::other;
  const char* uri = webkit_web_view_get_uri(view);
  if (judge_permission(kind, uri != nullptr ? uri : "", origins) == PermissionVerdict::grant) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
    log::debug("permission refused",
               {{"kind", G_OBJECT_TYPE_NAME(request)}, {"uri", uri != nullptr ? uri : ""}});
  }
  return TRUE;  // answered: no default handling (which would be a prompt, or a denial)
}

}  // namespace

void guard_permissions(WebKitWebView* view, std::vector<std::string> own_origins) {
  GList* allowed = nullptr;
  for (const auto& origin : own_origins)
    allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  webkit_web_context_initialize_notification_permissions(webkit_web_view_get_context(view), allowed,
                                                         nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));

  auto* origins = new std::vector<std::string>(std::move(own_origins));
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request), origins,
      +[](gpointer data, GClosure*) { delete static_cast<std::vector<std::string>*>(data); },
      GConnectFlags{});
}

}  // namespace orvane::app
