#include "shell/gtk/web_session.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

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

// Whether a process started by this one still runs a WebKit helper (its network or web
// process), read from /proc.
bool web_process_running() {
  const std::string parent = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold spaces, so read from its closing parenthesis.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    std::string ppid;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z" && line.compare(open + 1, 6, "WebKit") == 0) {
      return true;
    }
  }
  return false;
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
  // WebKit's helper processes write into the folder until they end (the network process
  // records each site's storage on its way out), and they end once the views and the context
  // are gone: wait for them, a little, before removing it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (web_process_running() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  if (ec) {
    log::warn("cannot remove the web view's private folder",
              {{"folder", folder_.string()}, {"error", ec.message()}});
  }
}

}  // namespace orvane::app
