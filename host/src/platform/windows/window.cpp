// The window shell on Windows: DPI-aware Win32 windows whose whole content is a WebView2 view serving
// the asset store under http://app.localhost (through WebResourceRequested: nothing is on the
// network), the bridge over chrome.webview messages and the system media transport controls.
#include <roapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <WebView2.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bridge_script.h"
#include "com.h"
#include "lib/download_names.h"
#include "lib/log.h"
#include "lib/navigation.h"
#include "lib/window_set.h"
#include "log_sink.h"
#include "media_controls.h"
#include "platform/platform.h"

namespace brennavox::platform {

namespace {

// The same origin serves the assets, judges navigations and admits bridge messages; if these
// differed, the host would refuse its own pages.
constexpr const AppOrigin& kOrigin = kLocalHttpOrigin;
constexpr wchar_t kWindowClass[] = L"BrennavoxWindow";
// Messages from WM_APP upwards are left to applications, so this clashes with none of the
// system's. Its lparam is a std::function on the heap that belongs to the receiver.
constexpr UINT kDispatchMessage = WM_APP + 1;
// The resource under which run_app looks for the window icon in the executable.
constexpr int kIconId = 32512;

// What WebView2Loader.dll exports (beside the executable; the installer puts it there).
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

struct Shell;

// One top-level window and its web view. Shell::windows owns it from open_window until WM_DESTROY;
// the Win32 user data and the view's callbacks hold its plain address, so it must not move.
// controller and view stay null until create_view's callback has run, which may be well after the
// window is on screen.
struct Window final : ShellWindow {
  Shell* shell = nullptr;
  HWND hwnd = nullptr;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;

  void deliver(const std::string& event, const std::string& payload_json) override;
  void load(const std::string& uri) override {
    // Before the view exists this does nothing; create_view loads start_uri itself once the view
    // is there.
    if (view) view->Navigate(widen(uri).c_str());
  }
  void present() override {
    // SW_RESTORE would also take a maximised window back to its normal size, so it is used only
    // for a minimised one.
    ShowWindow(hwnd, IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(hwnd);
  }
};

void post_to_ui(std::function<void()> fn);

// The state of one run. It lives on run_app's stack for the whole message loop, and windows,
// callbacks and g_shell point to it.
struct Shell {
  const AppContext* context = nullptr;
  RunOptions options;
  DWORD ui_thread = 0;
  HWND message_window = nullptr;  // receives work posted from other threads
  // Null until the engine has started; open_window reads this to tell whether it can create a view
  // at once.
  ComPtr<ICoreWebView2Environment> environment;
  std::list<std::unique_ptr<Window>> windows;
  Window* last_active = nullptr;
  // The lambda captures this, so a Shell must not be copied or moved after construction.
  WindowSet set{post_to_ui, [this]() -> ShellWindow* { return last_active; }};
  std::unique_ptr<MediaControls> controls;
  CreateEnvironmentFn create_environment = nullptr;
  bool set_up = false;
  int exit_code = 0;
};

// post_to_ui is a plain function without a context argument and finds the message window through
// this. run_app sets it before the first window and clears it after the loop.
Shell* g_shell = nullptr;

// Work from the media controls' threads reaches the UI thread through the message queue.
void post_to_ui(std::function<void()> fn) {
  // On the UI thread the work runs at once, before this returns, and not in the order of the
  // queue; a caller there must be ready for its effects in the middle of its own work.
  if (!g_shell || GetCurrentThreadId() == g_shell->ui_thread) {
    fn();
    return;
  }
  // Ownership travels with the message: message_proc deletes the function after running it. If the
  // post fails, for instance because the queue is full, it is deleted here and the work is
  // dropped.
  auto* work = new std::function<void()>(std::move(fn));
  if (!PostMessageW(g_shell->message_window, kDispatchMessage, 0, reinterpret_cast<LPARAM>(work))) delete work;
}

void Window::deliver(const std::string& event, const std::string& payload_json) {
  // An event for a window whose view is not there yet is dropped, not kept for later.
  if (!view) return;
  LPWSTR source = nullptr;
  view->get_Source(&source);
  if (!is_app_origin(take_string(source), kOrigin)) return;  // the sign-in's pages get nothing
  // Only the event name is quoted here. payload_json goes in as it stands and must already be
  // valid JSON: the name tick with the payload 5 gives {"event":"tick","payload":5}.
  const std::string message = "{\"event\":" + nlohmann::json(event).dump() + ",\"payload\":" + payload_json + "}";
  view->PostWebMessageAsJson(widen(message).c_str());
}

std::string local_app_data(std::string_view identifier) {
  PWSTR base = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) path = base;
  // The shell allocates the path and the caller frees it, also after a failure; CoTaskMemFree
  // accepts null.
  CoTaskMemFree(base);
  path += L"\\" + widen(identifier);
  // The call fails when the folder exists, which is the usual case after the first start, so its
  // result is not examined.
  CreateDirectoryW(path.c_str(), nullptr);
  return narrow(path);
}

// Returns an empty string when the folder cannot be found.
std::wstring downloads_folder() {
  PWSTR base = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &base))) path = base;
  CoTaskMemFree(base);
  return path;
}

void open_externally(const std::string& uri) {
  // The HINSTANCE that ShellExecuteW returns is no real handle but a number: above 32 means
  // success, anything else is an error code.
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) log::warning("could not open " + uri + " in the system browser");
}

// "#rrggbb" as the engine's colour (opaque).
COREWEBVIEW2_COLOR parse_colour(std::string_view hex) {
  // The fields are alpha, red, green, blue, so this is opaque black, the result for text that is
  // not seven characters starting with '#'.
  COREWEBVIEW2_COLOR c{255, 0, 0, 0};
  if (hex.size() == 7 && hex[0] == '#') {
    const auto byte = [&](std::size_t at) {
      return static_cast<BYTE>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
    };
    // For "#1a2b3c" the pairs at 1, 3 and 5 give 26, 43 and 60. The six characters must be
    // hexadecimal digits: std::stoi throws for a pair that does not start with one.
    c.R = byte(1), c.G = byte(3), c.B = byte(5);
  }
  return c;
}

// Logical pixels to physical ones, with 96 dpi as the unscaled case and rounding to the nearest:
// 1280 at 144 dpi is 1920.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// Answers a request for the application origin from the asset store. The response is built in full
// before it is set on args, so the engine needs no deferral.
void serve(Shell& shell, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  const std::string uri = take_string(raw);
  const auto path = request_path(uri, kOrigin);
  if (!path) return;  // not ours: the engine goes on as without a handler
  const auto asset = shell.context->store.get(*path);
  ComPtr<IStream> body;
  std::wstring headers;
  int status = 200;
  const wchar_t* reason = L"OK";
  if (asset) {
    // The stream holds its own copy of the bytes and starts with one reference, which adopt takes
    // over instead of adding another.
    body = ComPtr<IStream>::adopt(SHCreateMemStream(asset->bytes.data(), static_cast<UINT>(asset->bytes.size())));
    headers = L"Content-Type: " + widen(asset->mime);
    // Header lines are separated by CRLF, with none after the last; the policy is sent only for an
    // asset that has one.
    if (asset->csp) headers += L"\r\nContent-Security-Policy: " + widen(*asset->csp);
  } else {
    // A path under the origin that the store does not have gets an error with an empty body.
    // Returning without a response would send the request on to the network.
    status = 500;
    reason = L"Internal Server Error";
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(
          shell.environment->CreateWebResourceResponse(body.get(), status, reason, headers.c_str(), response.put())))
    args->put_Response(response.get());
}

// One bridge call: check the sender, parse the text, run the command and post the answer with the
// caller's id. A message without a usable id is dropped silently, since no answer could be matched
// to it.
void handle_message(Window& w, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  args->get_Source(&source);
  // The top frame of an app page only: WebMessageReceived never carries a sub-frame's messages.
  if (!is_app_origin(take_string(source), kOrigin)) {
    log::warning("bridge call refused: the page is not of the application origin");
    return;
  }
  LPWSTR text = nullptr;
  // Fails when the page posted something other than a string; the bridge accepts JSON text only.
  if (FAILED(args->TryGetWebMessageAsString(&text))) return;
  const std::string message = take_string(text);
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // falls out at the next check.
  const auto request = nlohmann::json::parse(message, nullptr, false);
  if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer()) return;
  const CommandResult result = run_command_message(message, w.media, w.shell->set);
  if (result.ok) w.shell->set.reported(&w, result.plays);
  // The id goes back unchanged so that the page can match the answer. A success reads
  // {"id":7,"ok":true,"value":…}; a failure has "error" in place of "value".
  nlohmann::json reply = {{"id", request["id"]}, {"ok", result.ok}};
  if (result.ok)
    reply["value"] = result.value;
  else
    reply["error"] = result.error;
  w.view->PostWebMessageAsJson(widen(reply.dump()).c_str());
}

// Declared ahead because the new-window handler in attach_view opens windows.
Window* open_window(Shell& shell, const std::string& uri);

// Decides on a navigation before it starts. Allow and Download return without touching args, so
// the engine goes on, and a download then reaches the DownloadStarting handler. The other verdicts
// end in put_Cancel, OpenExternally after handing the address to the system browser.
void on_navigation(Window& w, ICoreWebView2NavigationStartingEventArgs* args, Frame frame) {
  LPWSTR raw = nullptr;
  args->get_Uri(&raw);
  const std::string target = take_string(raw);
  BOOL by_user = FALSE;
  args->get_IsUserInitiated(&by_user);
  LPWSTR current_raw = nullptr;
  // This is the address of the top-level document, also when the navigation is that of a
  // sub-frame.
  w.view->get_Source(&current_raw);
  const std::string current = take_string(current_raw);
  const NavigationRequest request{target, current, frame, by_user == TRUE, false};
  switch (classify_navigation(request, w.shell->context->store.data().sign_in_url, kOrigin)) {
    case Navigation::Allow:
    case Navigation::Download: return;
    case Navigation::OpenExternally: open_externally(target); break;
    case Navigation::Refuse: break;
  }
  args->put_Cancel(TRUE);
}

// Sets up a new view: settings, asset serving, bridge and event handlers. It needs controller and
// view filled in and must run before the first load, otherwise the first page would start without
// its assets, its bridge script or the navigation checks.
void attach_view(Shell& shell, Window& w) {
  // No handler is removed one by one, so a single variable takes the token of each registration in
  // turn.
  EventRegistrationToken token{};
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(w.view->get_Settings(settings.put()))) {
    settings->put_IsStatusBarEnabled(FALSE);
    // The bridge works through web messages alone, so pages need no access to native objects.
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
#ifndef BRENNAVOX_TEST_HOOKS
    settings->put_AreDevToolsEnabled(FALSE);
#endif
  }
  // Newer interfaces are asked for at run time; with a runtime that lacks this one the view keeps
  // its default background. The colour is the one run_app gives the window class, so the change
  // from bare window to view does not flash.
  if (auto c2 = w.controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
    c2->put_DefaultBackgroundColor(parse_colour(shell.context->windows.front().background));

  const std::wstring filter = widen(kOrigin.url("/*"));
  // WebResourceRequested is raised only for addresses that match a filter, so without this line
  // serve would not be called.
  w.view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  w.view->add_WebResourceRequested(make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                                ICoreWebView2WebResourceRequestedEventArgs*>(
                                       IID_ICoreWebView2WebResourceRequestedEventHandler,
                                       [&shell](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                         serve(shell, args);
                                         return S_OK;
                                       })
                                       .get(),
                                   &token);

  // The script applies to documents created from now on, the sign-in's pages included;
  // handle_message therefore checks the sender's origin again for each call.
  w.view->AddScriptToExecuteOnDocumentCreated(widen(kBridgeScript).c_str(), nullptr);
  // The handlers capture a plain pointer. It holds because WM_DESTROY closes the controller before
  // the Window is freed.
  Window* self = &w;
  w.view->add_WebMessageReceived(make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                              ICoreWebView2WebMessageReceivedEventArgs*>(
                                     IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                       handle_message(*self, args);
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);

  w.view->add_NavigationStarting(make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                              ICoreWebView2NavigationStartingEventArgs*>(
                                     IID_ICoreWebView2NavigationStartingEventHandler,
                                     [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                       on_navigation(*self, args, Frame::Main);
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);
  // Sub-frames raise an event of their own with the same argument type; Frame::Sub is what lets
  // the classification tell them apart.
  w.view->add_FrameNavigationStarting(make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                                   ICoreWebView2NavigationStartingEventArgs*>(
                                          IID_ICoreWebView2NavigationStartingEventHandler,
                                          [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                            on_navigation(*self, args, Frame::Sub);
                                            return S_OK;
                                          })
                                          .get(),
                                      &token);

  // New windows: app pages in another window of ours (no opener: the engine's window is never
  // made), web pages in the system browser, nothing without the user's action.
  w.view->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                              ICoreWebView2NewWindowRequestedEventArgs*>(
                                     IID_ICoreWebView2NewWindowRequestedEventHandler,
                                     [self](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                       LPWSTR raw = nullptr;
                                       args->get_Uri(&raw);
                                       const std::string target = take_string(raw);
                                       BOOL by_user = FALSE;
                                       args->get_IsUserInitiated(&by_user);
                                       // Set before the decision, so the engine opens no window of
                                       // its own whatever the verdict.
                                       args->put_Handled(TRUE);
                                       LPWSTR current_raw = nullptr;
                                       self->view->get_Source(&current_raw);
                                       const std::string current = take_string(current_raw);
                                       // The target is first judged as if it were to load in the
                                       // main frame; new_window_for then turns that verdict and
                                       // the user's part in it into one of three outcomes.
                                       const Navigation verdict =
                                           classify_navigation({target, current, Frame::Main, by_user == TRUE},
                                                               self->shell->context->store.data().sign_in_url, kOrigin);
                                       switch (new_window_for(target, by_user == TRUE, verdict, kOrigin)) {
                                         case NewWindow::AppWindow: open_window(*self->shell, target); break;
                                         case NewWindow::SystemBrowser: open_externally(target); break;
                                         case NewWindow::Nothing: break;
                                       }
                                       return S_OK;
                                     })
                                     .get(),
                                 &token);

  // Downloads land in the Downloads folder under a name that is safe there.
  if (auto v4 = w.view.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    v4->add_DownloadStarting(make_handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                          ICoreWebView2DownloadStartingEventArgs*>(
                                 IID_ICoreWebView2DownloadStartingEventHandler,
                                 [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                   LPWSTR suggested = nullptr;
                                   args->get_ResultFilePath(&suggested);
                                   // Only the last component of the engine's suggested path is
                                   // kept, because the folder is chosen below; a missing
                                   // suggestion gives an empty name.
                                   std::wstring name = suggested ? PathFindFileNameW(suggested) : L"";
                                   CoTaskMemFree(suggested);
                                   const std::string safe = download_file_name(narrow(name));
                                   const std::string path =
                                       unique_download_path(narrow(downloads_folder()), safe, [](const std::string& p) {
                                         // A path counts as taken when it has attributes, be it a
                                         // file or a folder.
                                         return GetFileAttributesW(widen(p).c_str()) != INVALID_FILE_ATTRIBUTES;
                                       });
                                   args->put_ResultFilePath(widen(path).c_str());
                                   return S_OK;
                                 })
                                 .get(),
                             &token);
  }

  // The engine's own menu (Back, Reload, Save as…) would take the window off the app: it shows only
  // in text fields (cut, copy, paste, spelling).
  if (auto v11 = w.view.query<ICoreWebView2_11>(IID_ICoreWebView2_11)) {
    v11->add_ContextMenuRequested(make_handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                               ICoreWebView2ContextMenuRequestedEventArgs*>(
                                      IID_ICoreWebView2ContextMenuRequestedEventHandler,
                                      [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                                        ComPtr<ICoreWebView2ContextMenuTarget> target;
                                        BOOL editable = FALSE;
                                        // If the target cannot be read, editable stays FALSE and
                                        // the menu is suppressed.
                                        if (SUCCEEDED(args->get_ContextMenuTarget(target.put())) && target)
                                          target->get_IsEditable(&editable);
                                        // Handled without a menu of our own means that none
                                        // appears.
                                        if (!editable) args->put_Handled(TRUE);
                                        return S_OK;
                                      })
                                      .get(),
                                  &token);
  }

  // The page's process died: load the client again, unless it keeps dying.
  w.view->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            args->get_ProcessFailedKind(&kind);
            // These kinds take the page with them. For others, such as the GPU process, there is
            // no page to load again.
            if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
                kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE &&
                kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
              return S_OK;
            // page_died decides whether another attempt is made. The reload goes to the window's
            // start address, not to the page that was open.
            if (self->shell->set.page_died(self, "crashed")) self->load(self->start_uri);
            return S_OK;
          })
          .get(),
      &token);

  // Ctrl+Q closes every window; the view has the keyboard focus, so it sees the key first.
  w.controller->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                   ICoreWebView2AcceleratorKeyPressedEventArgs*>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [self](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            args->get_KeyEventKind(&kind);
            args->get_VirtualKey(&key);
            // The high bit of GetKeyState says that the key is down; the low bit is only the
            // toggle state.
            if (kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && key == 'Q' && (GetKeyState(VK_CONTROL) & 0x8000)) {
              args->put_Handled(TRUE);
              // DestroyWindow runs WM_DESTROY before it returns, and that erases the window from
              // the list, so the handles are collected first. self is freed in the second loop and
              // must not be used after it.
              std::vector<HWND> open;
              for (const auto& other : self->shell->windows) open.push_back(other->hwnd);
              for (HWND h : open) DestroyWindow(h);
            }
            return S_OK;
          })
          .get(),
      &token);
}

// Stretches the view over the client area. WM_SIZE can arrive before the view exists, which is why
// create_view calls this again at the end.
void fit_view(Window& w) {
  if (!w.controller) return;
  RECT bounds;
  GetClientRect(w.hwnd, &bounds);
  w.controller->put_Bounds(bounds);
}

// Starts the creation of the view and returns; the callback runs later on the UI thread, from the
// message loop. The environment must exist.
void create_view(Shell& shell, Window& w) {
  Window* self = &w;
  shell.environment->CreateCoreWebView2Controller(
      w.hwnd,
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [self](HRESULT result, ICoreWebView2Controller* controller) {
            // The window stays open without a view, showing its background colour.
            if (FAILED(result) || !controller) {
              log::warning("the web view could not be created for a window");
              return S_OK;
            }
            // The callback only lends the pointer; a reference of our own keeps the controller
            // alive after it returns.
            self->controller = ComPtr<ICoreWebView2Controller>::share(controller);
            controller->get_CoreWebView2(self->view.put());
            // Handlers come first, then the size and the focus, and the page is loaded last, so
            // that it starts in a complete view.
            attach_view(*self->shell, *self);
            fit_view(*self);
            controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            self->load(self->start_uri);
            return S_OK;
          })
          .get());
}

// Handles the messages of the app windows. w is null for messages that come before WM_NCCREATE has
// stored the pointer, and WM_GETMINMAXINFO is one of them, hence the checks.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* w = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      // lpCreateParams is the Window that open_window passed as the last argument of
      // CreateWindowExW. The break leads to DefWindowProcW, whose result lets the creation go on.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_GETMINMAXINFO:
      if (w) {
        const WindowConfig& config = w->shell->context->windows.front();
        const UINT dpi = GetDpiForWindow(hwnd);
        // The configured minimum is for the content in logical pixels, while Windows wants the
        // outer size in physical ones. A minimum width of 400 at 192 dpi is 800, plus the borders.
        RECT frame{0, 0, scaled(config.min_width, dpi), scaled(config.min_height, dpi)};
        AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // The adjustment moves left and top below zero, so the size is the difference and not
        // right and bottom alone.
        info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      // Windows proposes a rectangle that fits the new monitor's scale; taking it keeps the
      // logical size. The resize sends WM_SIZE, which refits the view.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (w) fit_view(*w);
      return 0;
    case WM_ACTIVATE:
      // Losing the focus does not clear last_active, so it still names a window while another
      // program is in front.
      if (w && LOWORD(wparam) != WA_INACTIVE) w->shell->last_active = w;
      break;
    case WM_ERASEBKGND: {
      // The boot page's colour from the first frame, before the view exists.
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND)));
      // Nonzero tells Windows that the background is done.
      return 1;
    }
    case WM_DESTROY:
      if (w) {
        // Taken out of w first, since the Window is gone before the last line that needs the
        // shell.
        Shell& shell = *w->shell;
        // Closing the view ends its callbacks, which hold w, before w is freed. The set and
        // last_active must drop the pointer before that as well.
        if (w->controller) w->controller->Close();
        shell.set.remove(w);
        if (shell.last_active == w) shell.last_active = nullptr;
        // This deletes the Window; w dangles from here on.
        shell.windows.remove_if([w](const auto& p) { return p.get() == w; });
        // The last window to go ends the message loop, so exit_code must be set before the windows
        // are destroyed.
        if (shell.windows.empty()) PostQuitMessage(shell.exit_code);
      }
      return 0;
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK message_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDispatchMessage) {
    // Takes back the function that post_to_ui released into the message, so it is freed even if
    // the work throws.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Opens a window for uri and returns it, or null if Windows would not create it. The pointer is
// borrowed: the list owns the Window and drops it in WM_DESTROY.
Window* open_window(Shell& shell, const std::string& uri) {
  const WindowConfig& config = shell.context->windows.front();
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->shell = &shell;
  w->start_uri = uri;

  // 1280 × 800 logical pixels of content, centred on the work area of the primary monitor.
  const UINT dpi = GetDpiForSystem();
  RECT frame{0, 0, scaled(config.width, dpi), scaled(config.height, dpi)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Should the query fail, the work area equals the window and the centred position comes out as
  // 0, 0.
  RECT work{0, 0, width, height};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // With a work area from 0 to 1920 and an outer width of 1300, x is 310. CW_USEDEFAULT leaves the
  // place to Windows, which then ignores y.
  const int x = config.centered ? work.left + (work.right - work.left - width) / 2 : CW_USEDEFAULT;
  const int y = config.centered ? work.top + (work.bottom - work.top - height) / 2 : CW_USEDEFAULT;
  // The list holds pointers, so w stays valid while windows come and go around it.
  shell.windows.push_back(std::move(owned));
  w->hwnd = CreateWindowExW(0, kWindowClass, widen(config.title).c_str(), WS_OVERLAPPEDWINDOW, x, y, width, height,
                            nullptr, nullptr, GetModuleHandleW(nullptr), w);
  if (!w->hwnd) {
    shell.windows.pop_back();
    return nullptr;
  }
  shell.set.add(w);
  ShowWindow(w->hwnd, SW_SHOWNORMAL);
  UpdateWindow(w->hwnd);
  shell.last_active = w;
  // The main window opens before the engine is loaded and gets its view from run_app's environment
  // callback; a window opened later gets it here.
  if (shell.environment) create_view(shell, *w);
  return w;
}

// The set-up step: media controls for the main window, or a warning and none.
void setup(Shell& shell, HWND main) {
  std::string error;
  shell.controls = MediaControls::create(main, error);
  if (!shell.controls) {
    // A missing window handle is fatal; for other failures the app runs on without media keys.
    if (!main) fatal(error);
    log::warning("Could not initialize SMTC media controls");
    return;
  }
  shell.set.set_controls(shell.controls.get());
  WindowSet& set = shell.set;
  // The requests arrive on a thread of the system's; the set was built with post_to_ui for the way
  // to the UI thread.
  shell.controls->attach({
      .button = [&set](MediaButton button) { set.deliver_to_player(event_for_button(button), nullptr); },
      .seek = [&set](std::int64_t position_ms) { set.seek_player(position_ms); },
  });
  // What the overlay shows until a page reports something: paused, with the product name as the
  // title and no artist.
  shell.controls->set_playback(PlaybackStatus::Paused);
  shell.controls->set_metadata(std::string(shell.context->identity.product), "");
}

constexpr wchar_t kRuntimeMissing[] =
    L"Brennavox needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
    L"Install the Evergreen WebView2 Runtime from Microsoft (the Brennavox installer offers it), then start "
    L"Brennavox again.";

// Says that the engine is missing, on standard error and in a message box (the test build only
// writes it: the box would wait for a click).
void report_missing_runtime(const std::string& why) {
  // The reason goes to standard error only; the message box has the general text.
  std::fprintf(stderr, "%s\n(%s)\n", narrow(kRuntimeMissing).c_str(), why.c_str());
  std::fflush(stderr);
#ifndef BRENNAVOX_TEST_HOOKS
  MessageBoxW(nullptr, kRuntimeMissing, L"Brennavox", MB_OK | MB_ICONERROR);
#endif
}

// The engine: WebView2Loader.dll beside the executable, and a runtime it finds.
bool load_engine(Shell& shell, std::string& why) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  PathRemoveFileSpecW(exe);
  // A full path keeps the DLL search order out of it, so a loader from another folder is not
  // picked up.
  const std::wstring loader_path = std::wstring(exe) + L"\\WebView2Loader.dll";
  // The library stays loaded for the life of the process, because create_environment points into
  // it.
  HMODULE loader = LoadLibraryW(loader_path.c_str());
  if (!loader) {
    why = "WebView2Loader.dll could not be loaded";
    return false;
  }
  // Through void*: FARPROC names no signature of its own.
  const auto entry = [loader](const char* name) { return reinterpret_cast<void*>(GetProcAddress(loader, name)); };
  auto version = reinterpret_cast<BrowserVersionFn>(entry("GetAvailableCoreWebView2BrowserVersionString"));
  shell.create_environment = reinterpret_cast<CreateEnvironmentFn>(entry("CreateCoreWebView2EnvironmentWithOptions"));
  if (!version || !shell.create_environment) {
    why = "WebView2Loader.dll lacks its entry points";
    return false;
  }
  LPWSTR found = nullptr;
  // Null asks for the runtime installed on the computer, not for one in a given folder. An empty
  // version counts as none found, like a failure.
  const HRESULT hr = version(nullptr, &found);
  const std::string text = take_string(found);
  if (FAILED(hr) || text.empty()) {
    why = "no WebView2 Runtime found";
    return false;
  }
  return true;
}

}  // namespace

// Runs the app from set-up to the last closed window. It returns -1 with error set when set-up
// fails before the message loop, and otherwise shell.exit_code: 0, or 1 when the engine could not
// be started, which has then been reported already.
int run_app(const AppContext& context, const RunOptions& options, std::string& error) {
  use_windows_log();
  // Must come before the first window is created; otherwise Windows would scale the windows itself
  // and report unscaled sizes.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2 needs a single-threaded apartment whose thread pumps messages, as the loop at the end
  // does.
  if (FAILED(RoInitialize(RO_INIT_SINGLETHREADED))) {
    error = "the Windows Runtime could not be initialised";
    return -1;
  }
  Shell shell;
  shell.context = &context;
  shell.options = options;
  shell.ui_thread = GetCurrentThreadId();
  g_shell = &shell;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  const COREWEBVIEW2_COLOR bg = parse_colour(context.windows.front().background);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The class owns the brush once it is registered; WM_ERASEBKGND reads it back from there.
  wc.hbrBackground = CreateSolidBrush(RGB(bg.R, bg.G, bg.B));
  wc.lpszClassName = kWindowClass;
  WNDCLASSEXW mc{};
  mc.cbSize = sizeof mc;
  mc.lpfnWndProc = message_proc;
  mc.hInstance = instance;
  mc.lpszClassName = L"BrennavoxMessages";
  if (!RegisterClassExW(&wc) || !RegisterClassExW(&mc)) {
    error = "the window class could not be registered";
    return -1;
  }
  // A message-only window is never shown and gets no broadcasts. It is created before setup
  // attaches the media handlers, which may post work to it.
  shell.message_window =
      CreateWindowExW(0, mc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);

  std::string start = kOrigin.url(context.windows.front().start_path);
#ifdef BRENNAVOX_TEST_HOOKS
  if (!options.start_path.empty()) start = kOrigin.url(options.start_path);
#endif
  // Shown before the engine is loaded, so the user sees the background colour while WebView2
  // starts.
  Window* main = open_window(shell, start);
  if (!main) {
    error = "the main window could not be created";
    return -1;
  }
  setup(shell, main->hwnd);

  std::string why;
  if (!load_engine(shell, why)) {
    report_missing_runtime(why);
    shell.exit_code = 1;
    // WM_DESTROY runs inside this call and posts the quit message with exit_code, so the loop
    // below ends by itself. main is freed by it.
    DestroyWindow(main->hwnd);
  } else {
    // The profile (cookies, local storage, caches) lives under the local application data folder.
    const std::wstring data = widen(local_app_data(context.identity.identifier));
    Shell* self = &shell;
    // The environment arrives through the callback, from the message loop below; hr tells only
    // whether the request was accepted.
    const HRESULT hr = shell.create_environment(
        nullptr, data.c_str(), nullptr,
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [self](HRESULT result, ICoreWebView2Environment* environment) {
              if (FAILED(result) || !environment) {
                report_missing_runtime("the WebView2 environment could not be created");
                self->exit_code = 1;
                // The handles are copied because each DestroyWindow erases an entry of the list.
                std::vector<HWND> open;
                for (const auto& w : self->windows) open.push_back(w->hwnd);
                for (HWND h : open) DestroyWindow(h);
                return S_OK;
              }
              self->environment = ComPtr<ICoreWebView2Environment>::share(environment);
              // Views for the windows opened while the engine was starting, the main one among
              // them.
              for (const auto& w : self->windows) create_view(*self, *w);
              return S_OK;
            })
            .get());
    if (FAILED(hr)) {
      report_missing_runtime("the WebView2 environment could not be created");
      shell.exit_code = 1;
      DestroyWindow(main->hwnd);
    }
  }

  MSG msg;
  // GetMessageW returns 0 for the quit message and -1 for an error; the comparison ends the loop
  // on both.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  const int code = shell.exit_code;
  // The controls and the environment are COM objects and must be released before RoUninitialize
  // closes the apartment.
  shell.controls.reset();
  shell.environment = {};
  // Cleared before the message window goes, so that post_to_ui no longer posts to it.
  g_shell = nullptr;
  DestroyWindow(shell.message_window);
  RoUninitialize();
  return code;
}

}  // namespace brennavox::platform
