#pragma once

// The window's downloads (a calendar file from "Add to calendar", say): each saved into the
// user's Downloads folder under a safe name that overwrites nothing (shell/downloads.hpp),
// and a notice over the bottom of the page saying where it went, with a button that opens
// the folder. A GTK notice rather than one in the page: the page is the same in any browser
// and cannot know where the window put a file, while the window owns the file system; the
// browsers do the same in their own frame.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

class DownloadKeeper {
 public:
  // Watches every download of `context`; the notice is `notice_widget()`, to be put over the
  // page by the caller. `window` is the notice's and the folder's parent.
  DownloadKeeper(WebKitWebContext* context, GtkWindow* window);
  DownloadKeeper(const DownloadKeeper&) = delete;
  DownloadKeeper& operator=(const DownloadKeeper&) = delete;
  ~DownloadKeeper();

  GtkWidget* notice_widget() const { return bar_; }

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);
  static void on_response(GtkInfoBar*, gint response, gpointer self);
  static gboolean on_hide_time(gpointer self);

  void tell(std::string_view text, const std::filesystem::path& folder);

  WebKitWebContext* context_;
  GtkWindow* window_;
  gulong started_handler_ = 0;
  GtkWidget* bar_ = nullptr;
  GtkWidget* label_ = nullptr;
  GtkWidget* open_button_ = nullptr;
  std::filesystem::path shown_folder_;
  guint hide_source_ = 0;
  // Downloads under way, each holding handlers that point here: let go of in the destructor
  // (the web session runs the loop once more on its way out).
  std::vector<WebKitDownload*> under_way_;
};

}  // namespace orvane::app
