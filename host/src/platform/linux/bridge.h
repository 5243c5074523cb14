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

class Bridge final : public EventSink {
 public:
  Bridge(WebKitWebView* view, WebKitUserContentManager* content, MediaState& state,
         std::function<void()> on_state_changed);
  ~Bridge() override;

  // Thread-safe; delivered to page listeners on the UI thread, only while an app page is shown.
  void emit(std::string_view event, const nlohmann::json& payload) override;

 private:
  static void on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  void deliver(const std::string& event, const std::string& payload_json);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  MediaState& state_;
  std::function<void()> on_state_changed_;
  gulong handler_id_ = 0;
};

}  // namespace brennavox::platform
