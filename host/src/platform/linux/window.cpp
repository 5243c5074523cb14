// The window shell on Linux: a GTK window whose whole content is a WebKitGTK view serving the asset
// store under the custom-scheme origin app://app.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "allocator.h"
#include "bridge.h"
#include "downloads.h"
#include "lib/log.h"
#include "lib/media_state.h"
#include "lib/navigation.h"
#include "lib/window_set.h"
#include "log_sink.h"
#include "media_controls.h"
#include "platform/platform.h"
#include "rendering.h"

namespace brennavox::platform {

namespace {

struct Shell;

// One application window: a GTK window whose whole content is a view of the shared web context.
struct Window final : ShellWindow {
  Shell* shell = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // per window, so the bridge knows who is calling
  std::unique_ptr<Bridge> bridge;
  bool dumped = false;

  void deliver(const std::string& event, const std::string& payload_json) override {
    bridge->deliver(event, payload_json);
  }
  void load(const std::string& uri) override { webkit_web_view_load_uri(view, uri.c_str()); }
  void present() override { gtk_window_present(GTK_WINDOW(window)); }
};

Window* active_window(Shell& shell);
void dispatch_to_ui_thread(std::function<void()> fn) { dispatch_to_ui(std::move(fn)); }

// The process: one GTK application, one web context and network session (one cookie jar) for all
// windows, one set of media controls. The window set sends command events to every window.
struct Shell {
  const AppContext* context = nullptr;
  RunOptions options;
  bool automation = false;
  GtkApplication* application = nullptr;
  WebKitWebsiteDataManager* data = nullptr;
  WebKitWebContext* web = nullptr;
  WebKitSettings* settings = nullptr;
  WebKitWebsitePolicies* policies = nullptr;
  std::list<std::unique_ptr<Window>> windows;  // owned here, in the order they opened
  WindowSet set{dispatch_to_ui_thread, [this]() -> ShellWindow* { return active_window(*this); }};
  std::unique_ptr<MediaControls> controls;
  bool set_up = false;

#ifdef BRENNAVOX_TEST_HOOKS
  Window* find(WebKitWebView* view) const;
#endif
};

// How often the engine's memory-pressure handler measures a web process (see on_startup).
constexpr double kMemoryPollSeconds = 300;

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
  const auto path = request_path(webkit_uri_scheme_request_get_uri(request), kCustomSchemeOrigin);
  std::optional<Asset> asset;
  if (path) asset = shell->context->store.get(*path);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  auto* bytes = new std::vector<unsigned char>(std::move(asset->bytes));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), [](gpointer) {});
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
// Says whether the process has a session bus.
bool keep_web_processes_off_the_session_bus() {
  static GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (const char* address = g_getenv(kBusVariable)) g_session_bus_address = address;
  g_setenv(kBusVariable, "disabled:", TRUE);
  return session != nullptr;
}

constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
std::optional<std::string> g_tunables;  // as the process found them; nullopt if unset

// The engine's processes inherit the host's environment; see allocator.h.
void tune_engine_allocator() {
  if (const char* inherited = g_getenv(kTunablesVariable)) g_tunables = inherited;
  g_setenv(kTunablesVariable, engine_tunables(g_tunables).c_str(), TRUE);
}

// A variable as the host found it, for a program of the user's.
void give_back(GAppLaunchContext* launch, const char* name, const std::optional<std::string>& value) {
  if (value)
    g_app_launch_context_setenv(launch, name, value->c_str());
  else
    g_app_launch_context_unsetenv(launch, name);
}

void open_externally(const char* uri) {
  // The system browser gets the session bus back (it may hand the address to a running instance),
  // and the allocator settings the user started us with.
  GAppLaunchContext* launch = g_app_launch_context_new();
  give_back(launch, kBusVariable, g_session_bus_address);
  give_back(launch, kTunablesVariable, g_tunables);
  GError* error = nullptr;
  // The browser is the user's program: it inherits the user's umask, not the profile's.
  umask(g_user_umask);
  const gboolean launched = g_app_info_launch_default_for_uri(uri, launch, &error);
  umask(kPrivateUmask);
  g_object_unref(launch);
  if (!launched) {
    log::warning(std::string("could not open ") + uri +
                 " in the system browser: " + (error ? error->message : "unknown error"));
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
  switch (classify_navigation(request, sign_in, kCustomSchemeOrigin)) {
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
void decide_response(WebKitResponsePolicyDecision* decision, std::string_view current, std::string_view sign_in,
                     GtkWindow* parent) {
  const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
  const bool main = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  auto* policy = WEBKIT_POLICY_DECISION(decision);
  NavigationRequest request{uri ? uri : "", current, main ? Frame::Main : Frame::Sub, true, false};
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) {
    request.by_user = false;
    request.download = true;
    const bool download = classify_navigation(request, sign_in, kCustomSchemeOrigin) == Navigation::Download;
    if (download && !is_app_origin(request.target, kCustomSchemeOrigin)) {
      webkit_policy_decision_download(policy);
      return;
    }
    webkit_policy_decision_ignore(policy);
    if (download) save_app_file(request.target, parent);
  } else if (main && classify_navigation(request, sign_in, kCustomSchemeOrigin) == Navigation::Refuse) {
    webkit_policy_decision_ignore(policy);
  } else {
    webkit_policy_decision_use(policy);
  }
}

Window* open_window(Shell& shell, const std::string& uri);

// A request for a new window (a link with target _blank, window.open). App pages (legal texts, the
// download page) open in another window of the app, which shares the session; web pages go to the
// system browser; nothing opens unless the user asked. The engine's own new view is never made, so
// the new window has no opener.
void open_requested_window(Shell& shell, const char* target, bool user, Navigation verdict) {
  switch (new_window_for(target ? target : "", user, verdict, kCustomSchemeOrigin)) {
    case NewWindow::AppWindow: open_window(shell, target); break;
    case NewWindow::SystemBrowser: open_externally(target); break;
    case NewWindow::Nothing: break;
  }
}

// The engine refuses an http redirect to a scheme that is not http(s), and the service's sign-in
// comes back to the app by exactly such a redirect: the window follows it itself. True when the
// decision was taken here. (The app's own pages never redirect. The view's address already names
// the target when the top frame is redirected, and still names the page when a sub-frame is.)
bool follow_redirect_to_app(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                            const char* target, const char* current) {
  if (!target || !current ||
      !is_redirect_back_to_app(webkit_navigation_action_is_redirect(action), target, current, kCustomSchemeOrigin))
    return false;
  webkit_policy_decision_ignore(decision);
  // After the refused load has wound down, or it would cancel this one.
  struct Follow {
    WebKitWebView* view;
    std::string uri;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer d) -> gboolean {
        auto* follow = static_cast<Follow*>(d);
        webkit_web_view_load_uri(follow->view, follow->uri.c_str());
        return G_SOURCE_REMOVE;
      },
      new Follow{WEBKIT_WEB_VIEW(g_object_ref(view)), target},
      [](gpointer d) {
        auto* follow = static_cast<Follow*>(d);
        g_object_unref(follow->view);
        delete follow;
      });
  return true;
}

gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const std::string_view sign_in = shell->context->store.data().sign_in_url;
  const char* current = webkit_web_view_get_uri(view);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), current ? current : "", sign_in,
                    gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool by_user = is_user_action(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    const Navigation verdict = classify_navigation({target ? target : "", current ? current : "", Frame::Main, by_user},
                                                   sign_in, kCustomSchemeOrigin);
    open_requested_window(*shell, target, by_user, verdict);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (follow_redirect_to_app(view, decision, action, target, current)) return TRUE;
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

#ifdef BRENNAVOX_TEST_HOOKS
Window* Shell::find(WebKitWebView* view) const {
  for (const auto& w : windows)
    if (w->view == view) return w.get();
  return nullptr;
}
#endif

// The window the user used last, else the first.
Window* active_window(Shell& shell) {
  GtkWindow* active = gtk_application_get_active_window(shell.application);
  for (const auto& w : shell.windows)
    if (GTK_WINDOW(w->window) == active) return w.get();
  return shell.windows.empty() ? nullptr : shell.windows.front().get();
}

// The set-up step: media controls for the application, or a warning and none. Runs once, after the
// first window exists.
void setup(Shell& shell, const Identity& identity) {
  std::string error;
  shell.controls =
      MediaControls::create(std::string(identity.product), "brennavox", std::string(identity.identifier), error);
  if (!shell.controls) {
    log::warning("Could not initialize SMTC media controls");
    return;
  }
  shell.set.set_controls(shell.controls.get());
  WindowSet& set = shell.set;
  shell.controls->attach({
      .button = [&set](MediaButton button) { set.deliver_to_player(event_for_button(button), nullptr); },
      .seek = [&set](std::int64_t position_ms) { set.seek_player(position_ms); },
      .volume =
          [&set](double volume) {
            set.deliver_to_player(kVolumeEvent, {{"volume", volume}});
          },
      // The window whose track the controls show, else the one the user used last.
      .raise =
          [&set] {
            dispatch_to_ui([&set] {
              if (ShellWindow* w = set.shown_window()) w->present();
            });
          },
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

// The view is held while the dump is pending; the window may be closed meanwhile.
void dump_page(Shell& shell, WebKitWebView* view) {
  webkit_web_view_evaluate_javascript(
      view, kDumpScript, -1, nullptr, nullptr, nullptr,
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
        if (shell->options.quit_after_dump)
          if (Window* w = shell->find(WEBKIT_WEB_VIEW(object))) gtk_widget_destroy(w->window);
        g_object_unref(object);
      },
      &shell);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Shell* shell = w->shell;
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("LOADED %s\n", webkit_web_view_get_uri(view));
    std::fflush(stdout);
  }
  if (event != WEBKIT_LOAD_FINISHED || w->dumped || shell->options.dump_after_ms < 0) return;
  w->dumped = true;
  g_object_ref(view);
  struct Pending {
    Shell* shell;
    WebKitWebView* view;
  };
  g_timeout_add(
      static_cast<guint>(shell->options.dump_after_ms),
      [](gpointer d) -> gboolean {
        auto* pending = static_cast<Pending*>(d);
        dump_page(*pending->shell, pending->view);  // hands the reference on
        delete pending;
        return G_SOURCE_REMOVE;
      },
      new Pending{shell, view});
}
#endif

// The engine's own menu offers Back, Forward, Stop and Reload, which would take the window off the
// app: it shows only in text fields (cut, copy, paste, spelling), without those items. The test
// build keeps the inspector's item.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  if (!webkit_hit_test_result_context_is_editable(hit)) {
#ifdef BRENNAVOX_TEST_HOOKS
    std::printf("CONTEXT_MENU suppressed\n");
    std::fflush(stdout);
#endif
    return TRUE;
  }
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i; i = i->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(i->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
#ifndef BRENNAVOX_TEST_HOOKS
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
#endif
        webkit_context_menu_remove(menu, item);
        break;
      default: break;
    }
  }
  g_list_free(items);
#ifdef BRENNAVOX_TEST_HOOKS
  std::printf("CONTEXT_MENU shown with %u items\n", webkit_context_menu_get_n_items(menu));
  std::fflush(stdout);
#endif
  return FALSE;
}

// The page's web process died: load the client again (the page's playback died with it), unless it
// keeps dying.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed";
  if (!w->shell->set.page_died(w, why)) return;
#ifdef BRENNAVOX_TEST_HOOKS
  w->dumped = false;
#endif
  webkit_web_view_load_uri(view, w->start_uri.c_str());
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Shell& shell = *w->shell;
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->view, &shell);
  shell.set.remove(w);
  shell.windows.remove_if([w](const auto& p) { return p.get() == w; });
}

// Until the page paints, GTK would show its theme's light window background and the view white.
void paint_background(GtkWidget* window, WebKitWebView* view, std::string_view colour) {
  GdkRGBA rgba{0, 0, 0, 1};
  gdk_rgba_parse(&rgba, std::string(colour).c_str());
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background-color: " + std::string(colour) + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  // This window only: the engine's menus are windows too and keep the theme.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The mouse's back and forward buttons (8 and 9 here) move through the window's history, as in
// every desktop program; the engine would hand them to the page as plain button presses.
gboolean on_history_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->button != 8 && event->button != 9) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  if (event->type == GDK_BUTTON_PRESS) {
    if (event->button == 8 && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
    if (event->button == 9 && webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
  }
  return TRUE;
}

// Ctrl+Q closes every window of the process, which then ends as when the last one is closed.
void quit_all(GSimpleAction*, GVariant*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::vector<GtkWidget*> open;
  for (const auto& w : shell->windows) open.push_back(w->window);
  for (GtkWidget* window : open) gtk_widget_destroy(window);
}

Window* open_window(Shell& shell, const std::string& uri) {
  const WindowConfig& config = shell.context->windows.front();
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->shell = &shell;
  w->start_uri = uri;
  w->content = webkit_user_content_manager_new();
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web, "settings", shell.settings,
                                         "user-content-manager", w->content, "website-policies", shell.policies,
                                         "is-controlled-by-automation", shell.automation, nullptr));
  g_object_unref(w->content);  // the view holds it
  w->bridge = std::make_unique<Bridge>(w->view, w->content, w->media, shell.set,
                                       [w](bool plays) { w->shell->set.reported(w, plays); });
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_history_button), nullptr);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_application(window, shell.application);
  gtk_window_set_title(window, std::string(config.title).c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorated);
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_window_icon(window, shell.context->store);
  paint_background(w->window, w->view, config.background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_window_destroyed), w);

#ifdef BRENNAVOX_TEST_HOOKS
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
  if (shell.options.print_first_script) {
    // Start-up benchmark: the moment the boot page starts running scripts.
    WebKitUserScript* probe = webkit_user_script_new("window.webkit.messageHandlers.firstScript.postMessage(0);",
                                                     WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, probe);
    webkit_user_script_unref(probe);
    webkit_user_content_manager_register_script_message_handler(w->content, "firstScript");
    g_signal_connect(w->content, "script-message-received::firstScript",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer window) {
                       std::printf("FIRST_SCRIPT %lld\n", static_cast<long long>(g_get_real_time()));
                       std::fflush(stdout);
                       gtk_widget_destroy(GTK_WIDGET(window));
                     }),
                     w->window);
  }
  // WebDriver closes the session's window through the view.
  g_signal_connect_swapped(w->view, "close", G_CALLBACK(gtk_widget_destroy), w->window);
#endif

  shell.windows.push_back(std::move(owned));
  shell.set.add(w);
  // Under automation the driver decides what the first window shows.
  if (!shell.automation || shell.windows.size() > 1) webkit_web_view_load_uri(w->view, uri.c_str());
  gtk_widget_show_all(w->window);
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  return w;
}

// Only the first start of the application gets here: the one web context (cookies, local storage,
// caches) that every window shares.
void on_startup(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const Identity& id = shell.context->identity;
  const std::string data_dir = profile_dir(g_get_user_data_dir(), id.identifier);
  const std::string cache_dir = profile_dir(g_get_user_cache_dir(), id.identifier);
  shell.data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                               cache_dir.c_str(), nullptr);
  // The service's refresh cookie is third-party from app://app: tracking prevention would drop it.
  webkit_website_data_manager_set_itp_enabled(shell.data, FALSE);
  // Every poll of the engine's memory-pressure handler reads the whole of /proc/self/smaps in the
  // web process: some tens of milliseconds of processor time for a process of our size, at the
  // default pace of one poll every 30 s about a third of what a paused window costs. Its thresholds
  // lie at a third and a half of the memory limit (the system's memory, at most 3 GiB), far above
  // what the page ever holds; the system's own memory pressure still reaches the page within a
  // second.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollSeconds);
  shell.web = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", shell.data,
                                              "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  webkit_web_context_set_sandbox_enabled(shell.web, TRUE);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(shell.data);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  gchar* cookie_file = g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookie_file);

#ifdef BRENNAVOX_TEST_HOOKS
  save_downloads(shell.web, shell.context->store, g_user_umask, shell.options.save_to);
#else
  save_downloads(shell.web, shell.context->store, g_user_umask, {});
#endif

  webkit_web_context_register_uri_scheme(shell.web, "app", serve_asset, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  shell.settings = webkit_settings_new();
  g_object_set(shell.settings, "enable-webrtc", TRUE, "enable-media-stream", FALSE, nullptr);
  const char* always_software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (!gpu_compositing_available("/dev/dri",
                                 always_software ? std::optional<std::string_view>(always_software) : std::nullopt)) {
    g_object_set(shell.settings, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    log::debug("no GPU to composite on: the page is painted on the processor");
  }
#ifdef BRENNAVOX_TEST_HOOKS
  g_object_set(shell.settings, "enable-developer-extras", TRUE, "enable-write-console-messages-to-stdout", TRUE,
               nullptr);
  shell.automation = shell.options.automation;
  webkit_web_context_set_automation_allowed(shell.web, shell.automation);
  g_signal_connect(shell.web, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                        auto* shell = static_cast<Shell*>(d);
                                        return shell->windows.front()->view;
                                      }),
                                      data);
                   }),
                   &shell);
#endif
  shell.policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(quit_all), &shell);
  g_action_map_add_action(G_ACTION_MAP(shell.application), G_ACTION(quit));
  g_object_unref(quit);
  const gchar* quit_keys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(shell.application, "app.quit", quit_keys);
}

void open_and_set_up(Shell& shell, const std::string& uri) {
  open_window(shell, uri);
  if (shell.set_up) return;
  shell.set_up = true;
  setup(shell, shell.context->identity);
}

std::string start_uri(const Shell& shell) {
  std::string start = kCustomSchemeOrigin.url(shell.context->windows.front().start_path);
#ifdef BRENNAVOX_TEST_HOOKS
  if (!shell.options.start_path.empty()) start = kCustomSchemeOrigin.url(shell.options.start_path);
#endif
  return start;
}

// Every start of the application, the first one included, opens a window of the running process.
void on_activate(GApplication*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  open_and_set_up(shell, start_uri(shell));
}

#ifdef BRENNAVOX_TEST_HOOKS
// The test build's single-instance mode: each start's window honours that start's --start-path.
int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::string uri = start_uri(shell);
  for (gint i = 1; i + 1 < argc; ++i)
    if (g_strcmp0(argv[i], "--start-path") == 0) uri = kCustomSchemeOrigin.url(argv[i + 1]);
  g_strfreev(argv);
  open_and_set_up(shell, uri);
  return 0;
}
#endif

}  // namespace

int run_app(const AppContext& context, const RunOptions& options, std::string& error) {
  const Identity& id = context.identity;
  use_glib_log();
  keep_created_files_private();
  g_set_prgname(std::string(id.identifier).c_str());
  g_set_application_name(std::string(id.product).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return -1;
  }
  // The page is dark: GTK's own menus, pickers and dialogs over it (a select's list, the context
  // menu, the save dialog) take the theme's dark variant too.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  // One process for all windows: a second start hands over to the running one through the session
  // bus. Without a bus there is nobody to hand over to, and each start stays on its own.
  const bool have_bus = keep_web_processes_off_the_session_bus();
  tune_engine_allocator();

  Shell shell;
  shell.context = &context;
  bool unique = have_bus;
  std::vector<char*> args{const_cast<char*>("brennavox")};
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
#ifdef BRENNAVOX_TEST_HOOKS
  // Tests run several independent instances at once unless they ask for the shipped behaviour.
  shell.options = options;
  unique = unique && options.single_instance;
  if (unique) {
    flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    args.clear();
    for (const auto& a : options.arguments) args.push_back(const_cast<char*>(a.c_str()));
  }
#else
  (void)options;
#endif
  if (!unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  args.push_back(nullptr);

  shell.application = gtk_application_new(std::string(id.identifier).c_str(), flags);
  g_signal_connect(shell.application, "startup", G_CALLBACK(on_startup), &shell);
  g_signal_connect(shell.application, "activate", G_CALLBACK(on_activate), &shell);
#ifdef BRENNAVOX_TEST_HOOKS
  g_signal_connect(shell.application, "command-line", G_CALLBACK(on_command_line), &shell);
#endif
  const int status =
      g_application_run(G_APPLICATION(shell.application), static_cast<int>(args.size()) - 1, args.data());

  for (const auto& w : shell.windows) g_signal_handlers_disconnect_by_data(w->window, w.get());
  shell.windows.clear();
  shell.controls.reset();
  g_object_unref(shell.application);
  if (shell.policies) g_object_unref(shell.policies);
  if (shell.settings) g_object_unref(shell.settings);
  if (shell.web) g_object_unref(shell.web);
  if (shell.data) g_object_unref(shell.data);
  return status;
}

}  // namespace brennavox::platform
