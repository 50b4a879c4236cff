// The window's permission answers and its private web session, asked by a real page in a real
// web view (needs a display; CTest runs it under xvfb-run as "permission_glue_window").

#include "shell/gtk/permission_glue.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "shell/gtk/web_session.hpp"
#include "shell/permission.hpp"

namespace orvane::app {
namespace {

// Each page reports the outcome in its title.
constexpr const char* notify_at_once = R"(<script>
  document.title = typeof Notification === 'undefined' ? 'none' : Notification.permission;
  if (document.title === 'granted') new Notification('ISS (ZARYA) in 5 min', { body: 'from SW' });
</script>)";
// Browsers let a page ask only from a user's gesture: the test clicks the button.
constexpr const char* ask_on_click = R"(<button id="ask" style="position:fixed;inset:0">ask</button>
<script>
  document.getElementById('ask').onclick = () => Notification.requestPermission().then(
    (p) => (document.title = p), () => (document.title = 'error'));
</script>)";
constexpr const char* ask_location = R"(<script>
  navigator.geolocation.getCurrentPosition(() => (document.title = 'granted'),
    (e) => (document.title = e.code === e.PERMISSION_DENIED ? 'denied' : 'error ' + e.code));
</script>)";

// Stands in for the desktop's notification service: the titles the web view would have shown.
gboolean record_notification(WebKitWebView*, WebKitNotification* notification, gpointer shown) {
  static_cast<std::vector<std::string>*>(shown)->emplace_back(
      webkit_notification_get_title(notification));
  return TRUE;
}

void click(GtkWidget* widget) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.button = 1;
    event->button.x = 20;
    event->button.y = 20;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

struct PageOutcome {
  std::string title;
  std::vector<std::string> notifications;
};

// `html` loaded as if from `page_uri` in a web view set up as the window's; with `click_after_load`
// the page is clicked once it has loaded.
PageOutcome load(const char* html, const char* page_uri, bool click_after_load = false) {
  PrivateWebSession session;
  PageOutcome out;
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(session.context()));
  guard_permissions(view, own_origins("http://localhost:13742"));
  g_signal_connect(view, "show-notification", G_CALLBACK(record_notification), &out.notifications);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, html, page_uri);
  bool clicked = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    if (click_after_load && !clicked && !webkit_web_view_is_loading(view)) {
      click(GTK_WIDGET(view));
      clicked = true;
    }
    const char* t = webkit_web_view_get_title(view);
    if (t != nullptr && *t != '\0') {
      out.title = t;
      break;
    }
    g_usleep(5000);
  }
  // The notification, when there is one, is shown after the title is set.
  for (int i = 0; i < 100 && out.title == "granted" && out.notifications.empty(); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5000);
  }
  gtk_widget_destroy(window);
  return out;
}

class PermissionGlue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::unsetenv("ORVANE_LOG");
    ::setenv("NO_COLOR", "1", 1);
    log::init_logging("debug");
    log::set_line_writer([](std::string_view line) { lines().emplace_back(line); });
  }
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    lines().clear();
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static bool refused(std::string_view kind) {
    return std::any_of(lines().begin(), lines().end(), [&](const std::string& l) {
      return l.find("permission refused") != std::string::npos && l.find(kind) != std::string::npos;
    });
  }
};

// Our page finds notifications granted without asking, and what it shows reaches the
// notification service.
TEST_F(PermissionGlue, OurPageMayNotify) {
  for (const char* uri : {"http://localhost:13742/", "http://127.0.0.1:13742/"}) {
    const PageOutcome page = load(notify_at_once, uri);
    EXPECT_EQ(page.title, "granted") << uri;
    EXPECT_EQ(page.notifications, std::vector<std::string>{"ISS (ZARYA) in 5 min"}) << uri;
  }
}

TEST_F(PermissionGlue, AnotherOriginMayNot) {
  EXPECT_EQ(load(notify_at_once, "http://localhost:8080/").title, "default");
  const PageOutcome asked = load(ask_on_click, "http://localhost:8080/", true);
  EXPECT_EQ(asked.title, "denied");
  EXPECT_TRUE(refused("WebKitNotificationPermissionRequest"));
}

TEST_F(PermissionGlue, OtherKindsAreRefusedEvenToOurPage) {
  EXPECT_EQ(load(ask_location, "http://localhost:13742/").title, "denied");
  EXPECT_TRUE(refused("WebKitGeolocationPermissionRequest"));
}

// Whatever the page stores stays in the session's own folder, which goes with it.
TEST_F(PermissionGlue, TheSessionKeepsNothing) {
  std::filesystem::path folder;
  {
    PrivateWebSession session;
    folder = session.folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace orvane::app
