#pragma once

// What the window does with a navigation the page asks for. The window only ever shows the
// backend's own page; anything else the user clicks goes to the default browser, and what a
// script tries on its own goes nowhere.

#include <string_view>

namespace orvane::app {

enum class NavigationVerdict {
  allow,            // load it in the window
  open_in_browser,  // hand it to the user's default browser, keep the window where it is
  refuse,           // drop it
};

struct NavigationRequest {
  std::string_view uri;
  bool new_context = false;   // target=_blank, window.open
  bool user_gesture = false;  // a click or a key press started it
};

// `home_origin` is "scheme://host:port" of the backend, e.g. "http://localhost:13742".
NavigationVerdict judge_navigation(const NavigationRequest& request, std::string_view home_origin);

// True when `uri` is an http(s) address on exactly `origin` (scheme, host and port; default
// ports filled in, case ignored, no user-info part).
bool same_origin(std::string_view uri, std::string_view origin);

}  // namespace orvane::app
