// The window shell on Linux: a GTK window whose whole content is a WebKitGTK view serving the asset
// store under app://app.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bridge.h"
#include "downloads.h"
#include "lib/log.h"
#include "lib/navigation.h"
#include "media_controls.h"
#include "platform/platform.h"

namespace brennavox::platform {

namespace {

struct Shell {
  const AppContext* context = nullptr;
  MediaState* state = nullptr;
  RunOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<MediaControls> controls;
  bool dumped = false;
};

constexpr mode_t kPrivateUmask = 077;
mode_t g_user_umask = 022;  // the umask the user started the host with

// The cookie database holds the service's refresh token in clear, and local storage, IndexedDB and
// the caches are the user's too. The web and network processes inherit the umask, so every file
// they create in the profile is private whatever the user's umask.
void keep_created_files_private() { g_user_umask = umask(kPrivateUmask); }

std::string profile_dir(const char* base, std::string_view identifier) {
  gchar* path = g_build_filename(base, std::string(identifier).c_str(), nullptr);
  std::string out(path);
  g_free(path);
  // A folder that an earlier version created may still be open to others.
  g_mkdir_with_parents(out.c_str(), 0700);
  g_chmod(out.c_str(), 0700);
  return out;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const auto path = request_path(webkit_uri_scheme_request_get_uri(request));
  std::optional<Asset> asset;
  if (path) asset = shell->context->store.get(*path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  auto* bytes = new std::vector<unsigned char>(std::move(asset->bytes));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      bytes->data(), static_cast<gssize>(bytes->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "bytes", bytes,
                         [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string content_type = asset->mime;
  if (content_type.starts_with("text/") || content_type == "application/json" ||
      content_type == "application/manifest+json" || content_type == "image/svg+xml")
    content_type += "; charset=utf-8";
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  if (asset->csp) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

constexpr const char* kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
std::optional<std::string> g_session_bus_address;  // as the process found it; nullopt if unset

// The engine's web process publishes an MPRIS player of its own whenever audio plays, beside ours.
// Web processes get their accessibility bus separately from the session bus, so keeping them off
// the session bus removes that second player and nothing else. Our own session connection is
// opened first and held for the life of the process, so GLib keeps reusing it.
void keep_web_processes_off_the_session_bus() {
  static GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  (void)session;
  if (const char* address = g_getenv(kBusVariable)) g_session_bus_address = address;
  g_setenv(kBusVariable, "disabled:", TRUE);
}

void open_externally(const char* uri) {
  // The system browser gets the session bus back (it may hand the address to a running instance).
  GAppLaunchContext* launch = g_app_launch_context_new();
  if (g_session_bus_address)
    g_app_launch_context_setenv(launch, kBusVariable, g_session_bus_address->c_str());
  else
    g_app_launch_context_unsetenv(launch, kBusVariable);
  GError* error = nullptr;
  // The browser is the user's program: it inherits the user's umask, not the profile's.
  umask(g_user_umask);
  const gboolean launched = g_app_info_launch_default_for_uri(uri, launch, &error);
  umask(kPrivateUmask);
  g_object_unref(launch);
  if (!launched) {
    log::warning(std::string("could not open ") + uri + " in the system browser: " +
                 (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
}

// Did the user do this? Only real input counts: a click that a script synthesised (a.click(),
// dispatchEvent) is a link click as well, but carries no user gesture.
bool is_user_action(WebKitNavigationAction* action) { return webkit_navigation_action_is_user_gesture(action); }

// WebKitGTK names neither the frame of a navigation action nor a link's download attribute. A
// target that only a sub-frame may load passes here and is judged again when its response names the
// frame (about: documents get no response, so a page script could still blank the window with
// one); a link with a download attribute that passes becomes a download by itself.
void decide_navigation(WebKitPolicyDecision* decision, const NavigationRequest& request, std::string_view sign_in) {
  switch (classify_navigation(request, sign_in)) {
    case Navigation::Allow: webkit_policy_decision_use(decision); break;
    case Navigation::Download: webkit_policy_decision_download(decision); break;
    case Navigation::OpenExternally:
      open_externally(std::string(request.target).c_str());
      webkit_policy_decision_ignore(decision);
      break;
    case Navigation::Refuse: webkit_policy_decision_ignore(decision); break;
  }
}

// What the view cannot show is saved as a download; a document no navigation may ever put in the
// window, not even one the user asked for, does not replace the app.
void decide_response(WebKitResponsePolicyDecision* decision, std::string_view current, std::string_view sign_in) {
  const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
  const bool main = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  NavigationRequest request{uri ? uri : "", current, main ? Frame::Main : Frame::Sub, true, false};
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) {
    request.by_user = false;
    request.download = true;
    const bool download = classify_navigation(request, sign_in) == Navigation::Download;
    if (download && !is_app_origin(request.target)) {
      webkit_policy_decision_download(policy);
      return;
    }
    webkit_policy_decision_ignore(policy);
    if (download) save_app_file(request.target);
  } else if (main && classify_navigation(request, sign_in) == Navigation::Refuse) {
    webkit_policy_decision_ignore(policy);
  } else {
    webkit_policy_decision_use(policy);
  }
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const std::string_view sign_in = shell->context->store.data().sign_in_url;
  const char* current = webkit_web_view_get_uri(view);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), current ? current : "", sign_in);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool by_user = is_user_action(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    const Navigation verdict =
        classify_navigation({target ? target : "", current ? current : "", Frame::Main, by_user}, sign_in);
    // No further windows: web pages go to the system browser.
    if (verdict != Navigation::Refuse && by_user && !is_app_origin(target ? target : "")) open_externally(target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  decide_navigation(decision, {target ? target : "", current ? current : "", Frame::Unknown, by_user}, sign_in);
  return TRUE;
}

void set_window_icon(GtkWindow* window, const AssetStore& store) {
  const StoreEntry* entry = store.find("/favicon.png");
  std::vector<unsigned char> png;
  if (!entry || !decompress(*entry, png)) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

void mirror_to_controls(Shell& shell) {
  if (!shell.controls) return;
  const auto s = shell.state->snapshot();
  shell.controls->update(s.title, s.artist, s.cover_url, s.playing ? PlaybackStatus::Playing : PlaybackStatus::Paused);
}

// The set-up step: media controls for the main window, or a warning and none.
void setup(Shell& shell, const Identity& identity) {
  std::string error;
  shell.controls = MediaControls::create(std::string(identity.product), "brennavox",
                                         std::string(identity.identifier), error);
  if (!shell.controls) {
    log::warning("Could not initialize SMTC media controls");
    return;
  }
  Bridge* bridge = shell.bridge.get();
  shell.controls->attach([bridge](MediaButton button) {
    if (const char* event = event_for_button(button)) bridge->emit(event, nullptr);
  });
  shell.controls->set_playback(PlaybackStatus::Paused);
  shell.controls->set_metadata(std::string(identity.product), "", std::nullopt);
}

#ifdef BRENNAVOX_TEST_HOOKS
constexpr const char* kDumpScript = R"js(JSON.stringify({
  href: location.href,
  title: document.title,
  bridge: typeof window.__BRENNAVOX__,
  text: document.body ? document.body.innerText : '',
  elements: document.body ? document.body.getElementsByTagName('*').length : 0
}))js";

void dump_page(Shell& shell) {
  webkit_web_view_evaluate_javascript(
      shell.view, kDumpScript, -1, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* shell = static_cast<Shell*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          std::printf("DUMP %s\n", text);
          g_free(text);
          g_object_unref(value);
        } else {
          std::printf("DUMP {\"error\":\"%s\"}\n", error ? error->message : "unknown");
          g_clear_error(&error);
        }
        std::fflush(stdout);
        if (shell->options.quit_after_dump) gtk_widget_destroy(shell->window);
      },
      &shell);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (event != WEBKIT_LOAD_FINISHED || shell->dumped || shell->options.dump_after_ms < 0) return;
  shell->dumped = true;
  g_timeout_add(static_cast<guint>(shell->options.dump_after_ms), [](gpointer d) -> gboolean {
    dump_page(*static_cast<Shell*>(d));
    return G_SOURCE_REMOVE;
  }, shell);
}
#endif

}  // namespace

int run_app(const AppContext& context, MediaState& state, const RunOptions& options, std::string& error) {
  const Identity& id = context.identity;
  const WindowConfig& config = context.windows.front();
  keep_created_files_private();
  g_set_prgname(std::string(id.identifier).c_str());
  g_set_application_name(std::string(id.product).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return -1;
  }

  keep_web_processes_off_the_session_bus();

  Shell shell;
  shell.context = &context;
  shell.state = &state;
#ifdef BRENNAVOX_TEST_HOOKS
  shell.options = options;
#else
  (void)options;
#endif

  const std::string data_dir = profile_dir(g_get_user_data_dir(), id.identifier);
  const std::string cache_dir = profile_dir(g_get_user_cache_dir(), id.identifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // The service's refresh cookie is third-party from app://app: tracking prevention would drop it.
  webkit_website_data_manager_set_itp_enabled(data, FALSE);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_sandbox_enabled(web, TRUE);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  gchar* cookie_file = g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookie_file);

  save_downloads_to_user_folder(web, context.store, g_user_umask);

  webkit_web_context_register_uri_scheme(web, "app", serve_asset, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-webrtc", TRUE, "enable-media-stream", FALSE, nullptr);
  bool automation = false;
#ifdef BRENNAVOX_TEST_HOOKS
  g_object_set(settings, "enable-developer-extras", TRUE, "enable-write-console-messages-to-stdout", TRUE, nullptr);
  automation = options.automation;
  webkit_web_context_set_automation_allowed(web, automation);
#endif
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "settings", settings,
                                            "user-content-manager", content, "website-policies", policies,
                                            "is-controlled-by-automation", automation, nullptr));
  shell.bridge = std::make_unique<Bridge>(shell.view, content, state, [&shell] { mirror_to_controls(shell); });
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decide_policy), &shell);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorated);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_window_icon(window, context.store);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_signal_connect(shell.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

#ifdef BRENNAVOX_TEST_HOOKS
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  if (options.print_first_script) {
    // Start-up benchmark: the moment the boot page starts running scripts.
    WebKitUserScript* probe = webkit_user_script_new(
        "window.webkit.messageHandlers.firstScript.postMessage(0);", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
    webkit_user_content_manager_register_script_message_handler(content, "firstScript");
    g_signal_connect(content, "script-message-received::firstScript",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer window) {
                       std::printf("FIRST_SCRIPT %lld\n", static_cast<long long>(g_get_real_time()));
                       std::fflush(stdout);
                       gtk_widget_destroy(GTK_WIDGET(window));
                     }),
                     shell.window);
  }
  // WebDriver closes the session's window through the view.
  g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), shell.window);
  g_signal_connect(web, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                        return static_cast<Shell*>(d)->view;
                                      }),
                                      data);
                   }),
                   &shell);
#endif

  std::string start = "app://app" + std::string(config.start_path);
#ifdef BRENNAVOX_TEST_HOOKS
  if (!options.start_path.empty()) start = "app://app" + options.start_path;
#endif
  // Under automation the driver decides what the window shows.
  if (!automation) webkit_web_view_load_uri(shell.view, start.c_str());
  gtk_widget_show_all(shell.window);
  gtk_widget_grab_focus(GTK_WIDGET(shell.view));

  setup(shell, id);

  gtk_main();

  shell.bridge.reset();
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web);
  g_object_unref(data);
  return 0;
}

}  // namespace brennavox::platform
