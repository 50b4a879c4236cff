#include "shell/gtk/web_session.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "log/log.hpp"

namespace orvane::app {
namespace {

std::filesystem::path session_parent() {
  std::error_code ec;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && *runtime == '/' && std::filesystem::is_directory(runtime, ec)) {
    return runtime;
  }
  return g_get_tmp_dir();
}

}  // namespace

PrivateWebSession::PrivateWebSession() {
  std::string name = (session_parent() / "orvane-web-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) {
    log::warn("no private folder for the web view: pass alerts cannot be shown",
              {{"folder", name}, {"error", std::strerror(errno)}});
    context_ = webkit_web_context_new_ephemeral();
    return;
  }
  folder_ = name;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", name.c_str(), "base-cache-directory", name.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
}

PrivateWebSession::~PrivateWebSession() {
  g_object_unref(context_);
  if (folder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  if (ec) {
    log::warn("cannot remove the web view's private folder",
              {{"folder", folder_.string()}, {"error", ec.message()}});
  }
}

}  // namespace orvane::app
