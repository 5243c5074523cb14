#include "downloads.h"

#include <glib/gstdio.h>

#include <string>

#include "lib/download_names.h"
#include "lib/log.h"
#include "lib/navigation.h"

namespace brennavox::platform {

namespace {

// One web context per process, so one set of settings.
const AssetStore* g_store = nullptr;
mode_t g_user_umask = 022;

std::string download_folder() {
  // GLib knows the folder only when user-dirs.dirs names it.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string out(fallback);
  g_free(fallback);
  return out;
}

// A free path in the Downloads folder for the suggested name; the folder is made if it is missing.
std::string destination_for(std::string_view suggested) {
  const std::string folder = download_folder();
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    g_mkdir_with_parents(folder.c_str(), 0700);
    g_chmod(folder.c_str(), 0777 & ~g_user_umask);
  }
  return unique_download_path(folder, download_file_name(suggested),
                              [](const std::string& p) { return g_file_test(p.c_str(), G_FILE_TEST_EXISTS); });
}

void saved(const char* path) {
  g_chmod(path, 0666 & ~g_user_umask);
  log::debug(std::string("Download saved to ") + path);
}

gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  webkit_download_set_destination(download, destination_for(suggested ? suggested : "").c_str());
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_object_get_data(G_OBJECT(download), "from-store")) return;
  g_object_set_data(G_OBJECT(download), "failed", GINT_TO_POINTER(1));
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  log::warning(std::string("Download of ") + (uri ? uri : "?") + " failed: " + error->message);
}

void on_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), "failed") || g_object_get_data(G_OBJECT(download), "from-store")) return;
  if (const char* path = webkit_download_get_destination(download)) saved(path);
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (uri && is_app_origin(uri)) {
    // A link with a download attribute to one of the app's files.
    g_object_set_data(G_OBJECT(download), "from-store", GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    save_app_file(uri);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

void save_downloads_to_user_folder(WebKitWebContext* web, const AssetStore& store, mode_t user_umask) {
  g_store = &store;
  g_user_umask = user_umask;
  g_signal_connect(web, "download-started", G_CALLBACK(on_started), nullptr);
}

void save_app_file(std::string_view uri) {
  const auto path = request_path(uri);
  std::optional<Asset> asset;
  if (path && g_store) asset = g_store->get(*path);
  if (!asset) {
    log::warning("Download of " + std::string(uri) + " failed: not in the store");
    return;
  }
  const std::string destination = destination_for(asset->key.substr(asset->key.rfind('/') + 1));
  GError* error = nullptr;
  if (!g_file_set_contents(destination.c_str(), reinterpret_cast<const gchar*>(asset->bytes.data()),
                           static_cast<gssize>(asset->bytes.size()), &error)) {
    log::warning("Download of " + std::string(uri) + " failed: " + error->message);
    g_error_free(error);
    return;
  }
  saved(destination.c_str());
}

}  // namespace brennavox::platform
