#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace orvane::app {

// Answers every permission request of `view` with judge_permission against `own_origins`, and
// tells its context up front that our own origins may show notifications (so the page finds
// them granted without asking). Call once, before the first load.
void guard_permissions(WebKitWebView* view, std::vector<std::string> own_origins);

}  // namespace orvane::app
