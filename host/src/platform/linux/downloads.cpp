/*
 * Saves what the pages download, with file modes that follow the user's umask. on_started sorts
 * the downloads: one from the web waits in decide_destination for the user's choice and is then
 * written by WebKit, while one of the app's own files is cancelled and written by save_app_file
 * from the asset store. Both ask through choose_destination and end in saved. The handlers leave
 * marks on the download object ("from-store", "cancelled", "failed") that tell later ones what to
 * log or skip. save_downloads has to run first, since it sets the store, umask and folder used
 * here.
 */
#include "downloads.h"

#include <glib/gstdio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/download_names.h"
#include "lib/log.h"
#include "lib/navigation.h"

namespace brennavox::platform {

namespace {

// One web context per process, so one set of settings.
const AssetStore* g_store = nullptr;
mode_t g_user_umask = 022;
std::string g_save_to;

std::string download_folder() {
  if (!g_save_to.empty()) return g_save_to;
  // GLib knows the folder only when user-dirs.dirs names it.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string out(fallback);
  g_free(fallback);
  return out;
}

bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// The Downloads folder, made with the user's modes if it is missing.
std::string ensure_download_folder() {
  std::string folder = download_folder();
  if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
    // Made private, then widened to what the umask allows: 0777 & ~022 is 0755. Missing parents
    // are made too and stay at 0700 or less; a folder that exists keeps its modes.
    g_mkdir_with_parents(folder.c_str(), 0700);
    g_chmod(folder.c_str(), 0777 & ~g_user_umask);
  }
  return folder;
}

using Chosen = std::function<void(std::optional<std::string> path)>;

// Asks the user where to save `suggested`; `done` gets the path, or nothing when the user cancels.
// The dialog opens in the Downloads folder with the cleaned name, which the user may change; it
// asks before replacing a file. Test builds given a folder skip the dialog.
void choose_destination(GtkWindow* parent, std::string_view suggested, Chosen done) {
  const std::string folder = ensure_download_folder();
  const std::string name = download_file_name(suggested);
  if (!g_save_to.empty()) {
    // Here `done` runs before this function returns; with the dialog it runs later, so a callback
    // must own whatever it uses.
    done(unique_download_path(folder, name, exists));
    return;
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(file_chooser, TRUE);
  gtk_file_chooser_set_current_folder(file_chooser, folder.c_str());
  gtk_file_chooser_set_current_name(file_chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes over the callback allocated below, so it is freed once the response
                     // is handled.
                     std::unique_ptr<Chosen> done(static_cast<Chosen*>(data));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // Without a local file name the path stays empty, which counts as a cancel.
                       if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         path = file;
                         g_free(file);
                       }
                     }
                     g_object_unref(dialog);
                     (*done)(path);
                   }),
                   new Chosen(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void saved(const char* path) {
  g_chmod(path, 0666 & ~g_user_umask);
  log::debug(std::string("Download saved to ") + path);
}

GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, as for a
  // view not placed in one, so the cast needs this check.
  return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  // The download waits, unfinished, until a destination is set or it is cancelled.
  g_object_ref(download);
  choose_destination(window_of(download), suggested ? suggested : "", [download](std::optional<std::string> path) {
    if (path) {
      webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked before replacing
      webkit_download_set_destination(download, path->c_str());
    } else {
      // Marked before the cancel, which makes WebKit emit "failed"; on_failed then knows not to
      // warn.
      g_object_set_data(G_OBJECT(download), "cancelled", GINT_TO_POINTER(1));
      log::debug("Download cancelled");
      webkit_download_cancel(download);
    }
    // Drops the reference taken above, which kept the download alive while the dialog was open.
    g_object_unref(download);
  });
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  // Set even for failures that are not logged: WebKit emits "finished" after "failed" too, and
  // on_finished must not treat those as saved.
  g_object_set_data(G_OBJECT(download), "failed", GINT_TO_POINTER(1));
  if (g_object_get_data(G_OBJECT(download), "from-store") || g_object_get_data(G_OBJECT(download), "cancelled")) return;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  log::warning(std::string("Download of ") + (uri ? uri : "?") + " failed: " + error->message);
}

void on_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), "failed")) return;
  if (const char* path = webkit_download_get_destination(download)) saved(path);
}

void on_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (uri && is_app_origin(uri, kCustomSchemeOrigin)) {
    // A link with a download attribute to one of the app's files.
    g_object_set_data(G_OBJECT(download), "from-store", GINT_TO_POINTER(1));
    GtkWindow* parent = window_of(download);
    webkit_download_cancel(download);
    save_app_file(uri, parent);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

// Call it once, and keep the store alive for as long as pages can download: only its address is
// kept.
void save_downloads(WebKitWebContext* web, const AssetStore& store, mode_t user_umask, std::string save_to) {
  g_store = &store;
  g_user_umask = user_umask;
  g_save_to = std::move(save_to);
  g_signal_connect(web, "download-started", G_CALLBACK(on_started), nullptr);
}

void save_app_file(std::string_view uri, GtkWindow* parent) {
  const auto path = request_path(uri, kCustomSchemeOrigin);
  std::optional<Asset> asset;
  if (path && g_store) asset = g_store->get(*path);
  if (!asset) {
    log::warning("Download of " + std::string(uri) + " failed: not in the store");
    return;
  }
  // "a/b.js" gives "b.js"; without a slash rfind gives npos, and npos + 1 is 0, so the whole key
  // is the name.
  const std::string name = asset->key.substr(asset->key.rfind('/') + 1);
  // The callback owns the asset and a copy of the URI, since the dialog answers after this
  // function has returned.
  choose_destination(parent, name, [asset = std::move(*asset), uri = std::string(uri)](std::optional<std::string> to) {
    if (!to) {
      log::debug("Download cancelled");
      return;
    }
    GError* error = nullptr;
    // GLib writes a temporary file and renames it over the target, so a failed write does not
    // leave a half-written file there.
    if (!g_file_set_contents(to->c_str(), reinterpret_cast<const gchar*>(asset.bytes.data()),
                             static_cast<gssize>(asset.bytes.size()), &error)) {
      log::warning("Download of " + uri + " failed: " + error->message);
      g_error_free(error);
      return;
    }
    saved(to->c_str());
  });
}

}  // namespace brennavox::platform
