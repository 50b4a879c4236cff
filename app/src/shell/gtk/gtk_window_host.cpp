#include "shell/gtk/gtk_window_host.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

#include "log/log.hpp"
#include "shell/gtk/download_glue.hpp"
#include "shell/gtk/glib_log_bridge.hpp"
#include "shell/gtk/permission_glue.hpp"
#include "shell/gtk/web_session.hpp"
#include "shell/navigation.hpp"
#include "shell/permission.hpp"

namespace orvane::app {
namespace {

// The window starts loading before the backend is up, so its very first load usually meets a
// refused connection. That one failure is retried once the start-up hook has finished
// (when the probe has seen the backend answer), instead of leaving an error page on screen.
enum class FirstLoad { pending, failed_early, settled };

class GtkWindowHost final : public WindowHost {
 public:
  GtkWindowHost(AppConfig config, boost::asio::any_io_executor runtime)
      : WindowHost(std::move(runtime)), config_(std::move(config)) {}

  std::expected<void, std::string> run(const SetupHook& on_setup) override {
    on_setup_ = &on_setup;
    // Ended by the session (a logout, `kill`): close as the user would, so that what the
    // window holds on disk for this run goes with it.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(signal, &GtkWindowHost::on_stop_signal, this);
    create_window();
    // The hook blocks this thread; running it from the loop lets the window be mapped first.
    g_idle_add(&GtkWindowHost::run_setup, this);
    gtk_main();
    if (!setup_result_) return setup_result_;
    return {};
  }

 private:
  void create_window() {
    const WindowConfig& w = config_.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_set_name(GTK_WIDGET(window_), w.label.c_str());
    gtk_window_set_title(window_, w.title.c_str());
    gtk_window_set_default_size(window_, w.width, w.height);
    gtk_window_set_resizable(window_, w.resizable);
    gtk_window_set_decorated(window_, w.decorated);
    set_icon();
    g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // A private session: nothing is kept once the program ends, and no cache kept from an
    // older build can show a stale page.
    web_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_session_.context()));
    // The page changes a few small places every 3 s while it stays open all night. Painting
    // just those places on the CPU costs a fraction of compositing the whole window through
    // OpenGL at every update, which without a GPU (a virtual display, many VMs) means a
    // software renderer drawing every pixel of the window each time.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The minimum applies to the page's area, which is what the layout was designed for.
    gtk_widget_set_size_request(GTK_WIDGET(web_view_), w.min_width, w.min_height);
    // Pass alerts are notifications from our own page; nothing else may ask for anything.
    guard_permissions(web_view_, own_origins(w.home_origin));
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&GtkWindowHost::on_decide_policy),
                     this);
    g_signal_connect(web_view_, "load-failed", G_CALLBACK(&GtkWindowHost::on_load_failed), this);
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(&GtkWindowHost::on_load_changed), this);
    g_signal_connect(web_view_, "web-process-terminated",
                     G_CALLBACK(&GtkWindowHost::on_web_process_terminated), this);
    // Downloads go to the Downloads folder, with a notice over the page's bottom edge.
    downloads_ = std::make_unique<DownloadKeeper>(web_session_.context(), window_);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view_));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), downloads_->notice_widget());
    gtk_container_add(GTK_CONTAINER(window_), overlay);
    // Ctrl+P prints the page, as in a browser (the web view has no key for it of its own).
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkWindowHost::on_key_press), this);

    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    webkit_web_view_load_uri(web_view_, w.url.c_str());
  }

  void set_icon() {
    if (auto dir = resource_dir()) {
      const auto file = *dir / (config_.icon_name + ".svg");
      std::error_code ec;
      if (std::filesystem::is_regular_file(file, ec) &&
          gtk_window_set_icon_from_file(window_, file.c_str(), nullptr)) {
        return;
      }
    }
    gtk_window_set_icon_name(window_, config_.icon_name.c_str());
  }

  void load_home() { webkit_web_view_load_uri(web_view_, config_.window.url.c_str()); }

  static gboolean run_setup(gpointer self_ptr) {
    auto* self = static_cast<GtkWindowHost*>(self_ptr);
    self->setup_result_ = (*self->on_setup_)(*self);
    self->setup_done_ = true;
    if (!self->setup_result_) {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    if (self->first_load_ == FirstLoad::failed_early) {
      self->first_load_ = FirstLoad::settled;
      self->load_home();
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean on_stop_signal(gpointer self_ptr) {
    auto* self = static_cast<GtkWindowHost*>(self_ptr);
    log::info("stopping on a signal");
    // Destroying the window ends the loop (its "destroy" handler) and lets the web view go.
    if (self->window_ != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(std::exchange(self->window_, nullptr)));
    } else {
      gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean retry_home(gpointer self_ptr) {
    static_cast<GtkWindowHost*>(self_ptr)->load_home();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self_ptr) {
    auto* self = static_cast<GtkWindowHost*>(self_ptr);
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    if (self->first_load_ != FirstLoad::pending) {
      log::warn("page failed to load", {{"uri", uri}, {"error", error->message}});
      return FALSE;  // the web view's own error page tells the user
    }
    log::debug("first page load failed, retrying after start-up",
               {{"uri", uri}, {"error", error->message}});
    if (self->setup_done_) {
      self->first_load_ = FirstLoad::settled;
      g_idle_add(&GtkWindowHost::retry_home, self);
    } else {
      self->first_load_ = FirstLoad::failed_early;
    }
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<GtkWindowHost*>(self_ptr);
    // A failed load also ends with "finished", after load-failed has moved the state on.
    if (event == WEBKIT_LOAD_FINISHED && self->first_load_ == FirstLoad::pending) {
      self->first_load_ = FirstLoad::settled;
    }
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? "exceeded its memory limit"
                          : "was terminated";
    log::error("web view process ended", {{"reason", why}});
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self_ptr) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;  // responses: the web view's defaults
    auto* self = static_cast<GtkWindowHost*>(self_ptr);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const NavigationRequest request{uri != nullptr ? uri : "",
                                    type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                    webkit_navigation_action_is_user_gesture(action) != FALSE};
    switch (judge_navigation(request, self->config_.window.home_origin)) {
      case NavigationVerdict::allow:
        webkit_policy_decision_use(decision);
        break;
      case NavigationVerdict::open_in_browser:
        webkit_policy_decision_ignore(decision);
        self->open_in_browser(request.uri);
        break;
      case NavigationVerdict::refuse:
        webkit_policy_decision_ignore(decision);
        log::debug("navigation refused", {{"uri", request.uri}});
        break;
    }
    return TRUE;
  }

  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
    const GdkModifierType mods = gtk_accelerator_get_default_mod_mask();
    const bool ctrl_only = (event->state & mods) == GDK_CONTROL_MASK;
    if (!ctrl_only || gdk_keyval_to_lower(event->keyval) != GDK_KEY_p) return FALSE;
    static_cast<GtkWindowHost*>(self_ptr)->print_page();
    return TRUE;
  }

  void print_page() {
    log::info("printing the page");
    WebKitPrintOperation* print = webkit_print_operation_new(web_view_);
    g_signal_connect(print, "failed", G_CALLBACK(&GtkWindowHost::on_print_failed), nullptr);
    webkit_print_operation_run_dialog(print, window_);
    g_object_unref(print);
  }

  static void on_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
    log::warn("printing failed", {{"error", error->message}});
  }

  void open_in_browser(std::string_view uri) {
    const std::string text(uri);
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window_, text.c_str(), GDK_CURRENT_TIME, &error)) {
      log::warn("cannot open the link in the default browser",
                {{"uri", text}, {"error", error->message}});
      g_error_free(error);
    }
  }

  AppConfig config_;
  PrivateWebSession web_session_;              // outlives the window, which holds its context
  std::unique_ptr<DownloadKeeper> downloads_;  // let go of before the session
  const SetupHook* on_setup_ = nullptr;
  std::expected<void, std::string> setup_result_;
  bool setup_done_ = false;
  FirstLoad first_load_ = FirstLoad::pending;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<WindowHost>, std::string> make_gtk_window_host(
    const AppConfig& config, boost::asio::any_io_executor runtime) {
  route_glib_logging();
  // The desktop entry and the window manager find the running window by these names.
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  gdk_set_program_class(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return std::unexpected(fmt::format(
        "cannot open a display (DISPLAY={}, WAYLAND_DISPLAY={}): Orvane needs a desktop session; "
        "orvane-server runs the backend without one",
        display != nullptr ? display : "unset", wayland != nullptr ? wayland : "unset"));
  }
  return std::make_unique<GtkWindowHost>(config, std::move(runtime));
}

}  // namespace orvane::app
