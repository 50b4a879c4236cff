#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace orvane::app {

// The window's web context, keeping nothing once the program ends: its website data (storage,
// caches) lives in a private folder made for this run (under $XDG_RUNTIME_DIR, else the
// temporary folder) and removed with the session.
//
// Not WebKit's ephemeral session, which would keep nothing too: that one answers every
// notification request "denied" without asking, and pass alerts are notifications. When no
// folder can be made, the session falls back to an ephemeral context and says so once.
class PrivateWebSession {
 public:
  PrivateWebSession();
  ~PrivateWebSession();
  PrivateWebSession(const PrivateWebSession&) = delete;
  PrivateWebSession& operator=(const PrivateWebSession&) = delete;

  WebKitWebContext* context() const { return context_; }
  // Empty for the ephemeral fallback.
  const std::filesystem::path& folder() const { return folder_; }

 private:
  WebKitWebContext* context_ = nullptr;
  std::filesystem::path folder_;
};

}  // namespace orvane::app
