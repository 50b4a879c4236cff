#include "shell/gtk/download_glue.hpp"

#include <fmt/format.h>

#include <system_error>

#include "log/log.hpp"
#include "shell/downloads.hpp"

namespace orvane::app {
namespace {

constexpr int open_folder_response = 1;
constexpr guint notice_seconds = 15;
// Where a download's chosen path and its failure are kept, on the download itself.
constexpr const char* path_key = "orvane-path";
constexpr const char* failed_key = "orvane-failed";

std::string path_of(WebKitDownload* download) {
  const auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), path_key));
  return path != nullptr ? path : "";
}

// The folder as GLib reads the user's folders (the XDG setting, read afresh), else ~/Downloads.
std::expected<std::filesystem::path, std::string> current_downloads_folder() {
  g_reload_user_special_dirs_cache();
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const char* home = g_get_home_dir();
  return downloads_folder(xdg != nullptr ? xdg : "", home != nullptr ? home : "");
}

}  // namespace

DownloadKeeper::DownloadKeeper(WebKitWebContext* context, GtkWindow* window)
    : context_(context), window_(window) {
  // Kept by us as well as by the window, so a late timer never touches a freed widget.
  bar_ = GTK_WIDGET(g_object_ref_sink(gtk_info_bar_new()));
  gtk_widget_set_name(bar_, "download-notice");
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar_), GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(bar_), TRUE);
  label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_selectable(GTK_LABEL(label_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar_))), label_);
  open_button_ = gtk_info_bar_add_button(GTK_INFO_BAR(bar_), "Open folder", open_folder_response);
  gtk_widget_set_halign(bar_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(bar_, GTK_ALIGN_END);
  g_signal_connect(bar_, "response", G_CALLBACK(&DownloadKeeper::on_response), this);
  // Built whole, then hidden until there is something to say; the window's show_all skips it.
  gtk_widget_show_all(bar_);
  gtk_widget_hide(bar_);
  gtk_widget_set_no_show_all(bar_, TRUE);
  started_handler_ =
      g_signal_connect(context_, "download-started", G_CALLBACK(&DownloadKeeper::on_started), this);
}

DownloadKeeper::~DownloadKeeper() {
  if (hide_source_ != 0) g_source_remove(hide_source_);
  g_signal_handler_disconnect(context_, started_handler_);
  for (WebKitDownload* d : under_way_) {
    g_signal_handlers_disconnect_by_data(d, this);
    g_object_unref(d);
  }
  g_object_unref(bar_);
}

void DownloadKeeper::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  static_cast<DownloadKeeper*>(self)->under_way_.push_back(
      static_cast<WebKitDownload*>(g_object_ref(download)));
  // Never over a file that is there, whatever the name chosen below turns out to meet.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(&DownloadKeeper::on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(&DownloadKeeper::on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(&DownloadKeeper::on_finished), self);
}

gboolean DownloadKeeper::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                               gpointer self_ptr) {
  auto* self = static_cast<DownloadKeeper*>(self_ptr);
  const std::string name = safe_download_name(suggested != nullptr ? suggested : "");
  auto folder = current_downloads_folder();
  std::error_code ec;
  if (folder) std::filesystem::create_directories(*folder, ec);
  if (folder && ec)
    folder = std::unexpected(fmt::format("cannot make {}: {}", folder->string(), ec.message()));
  const auto path =
      folder ? unused_download_path(*folder, name)
             : std::expected<std::filesystem::path, std::string>(std::unexpected(folder.error()));
  gchar* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
  if (uri == nullptr) {
    const std::string why = path ? "the path is no file address" : path.error();
    log::warn("download not saved", {{"name", name}, {"error", why}});
    self->tell(fmt::format("“{}” was not saved: {}", name, why), {});
    g_object_set_data_full(G_OBJECT(download), failed_key, g_strdup(why.c_str()), g_free);
    webkit_download_cancel(download);
    return TRUE;
  }
  g_object_set_data_full(G_OBJECT(download), path_key, g_strdup(path->c_str()), g_free);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void DownloadKeeper::on_failed(WebKitDownload* download, GError* error, gpointer self_ptr) {
  auto* self = static_cast<DownloadKeeper*>(self_ptr);
  // Cancelled above: already said.
  if (g_object_get_data(G_OBJECT(download), failed_key) != nullptr) return;
  g_object_set_data_full(G_OBJECT(download), failed_key, g_strdup(error->message), g_free);
  const std::filesystem::path path = path_of(download);
  log::warn("download failed", {{"path", path.string()}, {"error", error->message}});
  self->tell(
      fmt::format("The download of “{}” failed: {}", path.filename().string(), error->message), {});
}

void DownloadKeeper::on_finished(WebKitDownload* download, gpointer self_ptr) {
  auto* self = static_cast<DownloadKeeper*>(self_ptr);
  // "finished" comes last, after "failed" too.
  std::erase(self->under_way_, download);
  g_signal_handlers_disconnect_by_data(download, self);
  const bool failed = g_object_get_data(G_OBJECT(download), failed_key) != nullptr;
  const std::filesystem::path path = path_of(download);
  g_object_unref(download);
  if (failed) return;
  log::info("download saved", {{"path", path.string()}});
  self->tell(fmt::format("Saved “{}” in {}", path.filename().string(), path.parent_path().string()),
             path.parent_path());
}

void DownloadKeeper::tell(std::string_view text, const std::filesystem::path& folder) {
  const std::string shown(text);
  gtk_label_set_text(GTK_LABEL(label_), shown.c_str());
  shown_folder_ = folder;
  gtk_widget_set_visible(open_button_, !folder.empty());
  gtk_widget_show(bar_);
  if (hide_source_ != 0) g_source_remove(hide_source_);
  hide_source_ = g_timeout_add_seconds(notice_seconds, &DownloadKeeper::on_hide_time, this);
}

gboolean DownloadKeeper::on_hide_time(gpointer self_ptr) {
  auto* self = static_cast<DownloadKeeper*>(self_ptr);
  self->hide_source_ = 0;
  gtk_widget_hide(self->bar_);
  return G_SOURCE_REMOVE;
}

void DownloadKeeper::on_response(GtkInfoBar*, gint response, gpointer self_ptr) {
  auto* self = static_cast<DownloadKeeper*>(self_ptr);
  if (response == open_folder_response && !self->shown_folder_.empty()) {
    gchar* uri = g_filename_to_uri(self->shown_folder_.c_str(), nullptr, nullptr);
    GError* error = nullptr;
    if (uri != nullptr && !gtk_show_uri_on_window(self->window_, uri, GDK_CURRENT_TIME, &error)) {
      log::warn("cannot open the Downloads folder",
                {{"folder", self->shown_folder_.string()}, {"error", error->message}});
      g_error_free(error);
    }
    g_free(uri);
  }
  gtk_widget_hide(self->bar_);
}

}  // namespace orvane::app
