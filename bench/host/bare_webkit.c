/* The baseline of the start-up benchmark: a bare WebKitGTK window that serves the same client files
 * from disk under the same app://app origin, and reports when the page's scripts start. With --stay
 * the window stays open on the page (the listening CPU bench's bare page and blank page), lets the
 * page play sound by itself and paints as the window does.
 * Usage: bare_webkit CLIENT_BUILD_DIR [--stay] */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* root;

/* The window's own choice (host/src/platform/linux/rendering.h): with no render node the user may
 * open, or with LIBGL_ALWAYS_SOFTWARE, the page is painted on the processor. The bare page as an
 * anchor draws the same way, or it pays for the GL rasteriser's threads that the window does not. */
static gboolean gpu_available(void) {
  const char* software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software && (g_ascii_strcasecmp(software, "1") == 0 || g_ascii_strcasecmp(software, "true") == 0 ||
                   g_ascii_strcasecmp(software, "y") == 0 || g_ascii_strcasecmp(software, "yes") == 0))
    return FALSE;
  GDir* dri = g_dir_open("/dev/dri", 0, NULL);
  if (!dri) return FALSE;
  gboolean found = FALSE;
  for (const char* name; !found && (name = g_dir_read_name(dri));) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    gchar* path = g_build_filename("/dev/dri", name, NULL);
    found = g_access(path, R_OK | W_OK) == 0;
    g_free(path);
  }
  g_dir_close(dri);
  return found;
}

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* file = g_build_filename(root, path, NULL);
  gchar* contents = NULL;
  gsize length = 0;
  if (g_file_test(file, G_FILE_TEST_IS_DIR) || !g_file_get_contents(file, &contents, &length, NULL)) {
    g_free(file);
    file = g_build_filename(root, "index.html", NULL);
    g_file_get_contents(file, &contents, &length, NULL);
  }
  gchar* type = g_content_type_guess(file, (const guchar*)contents, length, NULL);
  gchar* mime = g_content_type_get_mime_type(type);
  if (g_str_has_suffix(file, ".js")) {
    g_free(mime);
    mime = g_strdup("text/javascript");
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)length);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(mime);
  g_free(type);
  g_free(file);
}

static void first_script(WebKitUserContentManager* m, JSCValue* v, gpointer window) {
  (void)m;
  (void)v;
  printf("FIRST_SCRIPT %lld\n", (long long)g_get_real_time());
  fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[2], "--stay") == 0)) return 2;
  gboolean stay = argc == 3;
  root = argv[1];
  gtk_init(NULL, NULL);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* probe = webkit_user_script_new("window.webkit.messageHandlers.firstScript.postMessage(0);",
                                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_content_manager_register_script_message_handler(content, "firstScript");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!stay) g_signal_connect(content, "script-message-received::firstScript", G_CALLBACK(first_script), window);
  /* The window lets its pages play sound by themselves; without that the engine holds a page's
   * audio paused, its stream open but corked: no sound, nothing decoded. */
  WebKitWebsitePolicies* policies =
      stay ? webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL) : NULL;
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                 policies ? "website-policies" : NULL, policies, NULL);
  if (policies) g_object_unref(policies);
  if (stay && !gpu_available()) {
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://app/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
