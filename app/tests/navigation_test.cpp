// Which navigations the window follows, hands to the browser, or drops.

#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace {

using orvane::app::judge_navigation;
using orvane::app::NavigationRequest;
using enum orvane::app::NavigationVerdict;

constexpr std::string_view home = "http://localhost:13742";

TEST(Navigation, TheWindowStaysOnTheBackendsPage) {
  struct Case {
    std::string_view uri;
    bool new_context;
    bool user_gesture;
    orvane::app::NavigationVerdict expected;
  };
  const Case cases[] = {
      // the page itself, however the address is spelt
      {"http://localhost:13742/", false, false, allow},
      {"http://localhost:13742/index.html?x=1#y", false, true, allow},
      {"HTTP://LocalHost:13742/", false, false, allow},
      {"http://localhost:13742", false, false, allow},
      {"about:blank", false, false, allow},
      // look-alikes of the page: not ours
      {"http://localhost:13742@example.org/", false, false, refuse},
      {"http://localhost:13743/", false, false, refuse},
      {"http://localhost/", false, false, refuse},
      {"https://localhost:13742/", false, false, refuse},
      {"http://127.0.0.1:13742/", false, false, refuse},
      {"http://localhost.example.org:13742/", false, false, refuse},
      // links the user follows leave for the browser, the window stays
      {"https://example.org/about", false, true, open_in_browser},
      {"https://example.org/about", true, true, open_in_browser},
      {"http://localhost:13742/", true, true,
       open_in_browser},  // even our page: never a second window
      // a script acting on its own goes nowhere
      {"https://example.org/", false, false, refuse},
      {"https://example.org/", true, false, refuse},
      // schemes that are no web address never leave the page, clicked or not
      {"javascript:alert(1)", false, true, refuse},
      {"file:///etc/passwd", false, true, refuse},
      {"data:text/html,hi", true, true, refuse},
      {"mailto:someone@example.org", true, true, refuse},
      {"http://localhost:99999999/", false, true, refuse},
      {"http:///nohost", false, true, refuse},
      {"", false, true, refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.uri << " new_context=" << c.new_context << " gesture=" << c.user_gesture);
    EXPECT_EQ(judge_navigation(NavigationRequest{c.uri, c.new_context, c.user_gesture}, home),
              c.expected);
  }
}

}  // namespace
