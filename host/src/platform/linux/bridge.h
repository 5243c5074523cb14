// The page ↔ host bridge on WebKitGTK.
//
// The page sees only window.__BRENNAVOX__ = { invoke, listen, unlisten }, injected into the top frame
// of app://app pages. The script message handler that reaches native code exists only in an isolated
// script world that page scripts, sub-frames and other origins cannot enter; the two worlds talk
// through DOM events on the top document, carrying JSON text only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "lib/commands.h"
#include "lib/media_state.h"

namespace brennavox::platform {

// Runs fn on the UI thread's main loop (at once when already there). The one way other threads
// reach the window.
void dispatch_to_ui(std::function<void()> fn);

// One per window: the view's page reaches the commands through it, and events reach the page.
class Bridge final {
 public:
  // The page's reports go to `state` (the window's own) and command events to `events` (every
  // window of the application); `on_reported` runs after each command that succeeded, told whether
  // the page said that it plays.
  Bridge(WebKitWebView* view, WebKitUserContentManager* content, MediaState& state, EventSink& events,
         std::function<void(bool plays)> on_reported);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // UI thread only; reaches page listeners only while an app page is shown. The name must be valid
  // (is_valid_event_name) and the payload JSON text.
  void deliver(const std::string& event, const std::string& payload_json);

 private:
  static void on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  MediaState& state_;
  EventSink& events_;
  std::function<void(bool plays)> on_reported_;
  gulong handler_id_ = 0;
};

}  // namespace brennavox::platform
