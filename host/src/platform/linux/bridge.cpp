/*
 * Carries commands from the page to native code and events back to it. An invoke in the page gets
 * an id and waits in a map while a DOM event takes it to the isolated world, whose script posts it
 * to on_message; that runs the command, and the reply returns by the same route to settle the
 * promise with that id. Events go one way: deliver calls a function in the isolated world, which
 * raises a DOM event for the page's listeners. Other threads have to go through dispatch_to_ui.
 */
#include "bridge.h"

#include <string>

#include "lib/log.h"
#include "lib/navigation.h"

namespace brennavox::platform {

using nlohmann::json;

namespace {

// The script, the handler and the code that deliver evaluates must name the same world; in another
// one the handler and __brennavox_deliver do not exist.
constexpr const char* kWorld = "brennavox-bridge";
// Also spelled out in the isolated script (messageHandlers.brennavox) and in the signal's detail,
// so all three must change together.
constexpr const char* kHandler = "brennavox";

// Main world: the API the client uses.
constexpr const char* kPageScript = R"js((() => {
  if (window.top !== window || location.protocol !== 'app:' || location.host !== 'app') return;
  const REQUEST = '__brennavox_request', REPLY = '__brennavox_reply', EVENT = '__brennavox_event';
  const NAME = /^[A-Za-z0-9\-\/:_]+$/;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  document.addEventListener(REPLY, (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch { return; }
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(m.error);
  });
  document.addEventListener(EVENT, (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch { return; }
    const set = listeners.get(m.event);
    if (!set) return;
    for (const cb of [...set]) {
      try { cb({ event: m.event, payload: m.payload }); } catch (err) { console.error(err); }
    }
  });
  const checkName = (name) => {
    if (typeof name !== 'string' || !NAME.test(name)) throw new Error('invalid event name: ' + String(name));
  };
  const unlisten = (event, cb) => { listeners.get(event)?.delete(cb); };
  const api = {
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        let detail;
        try { detail = JSON.stringify({ id, cmd, args }); } catch (err) { pending.delete(id); reject(String(err)); return; }
        document.dispatchEvent(new CustomEvent(REQUEST, { detail }));
      });
    },
    listen(event, cb) {
      checkName(event);
      if (typeof cb !== 'function') throw new TypeError('listener must be a function');
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(cb);
      return () => unlisten(event, cb);
    },
    unlisten,
  };
  Object.defineProperty(window, '__BRENNAVOX__', { value: Object.freeze(api), enumerable: false });
})();)js";

// Isolated world: forwards requests to the native handler and hands back replies and events.
constexpr const char* kWorldScript = R"js((() => {
  if (window.top !== window || location.protocol !== 'app:' || location.host !== 'app') return;
  const handler = window.webkit.messageHandlers.brennavox;
  const send = (type, detail) => document.dispatchEvent(new CustomEvent(type, { detail }));
  document.addEventListener('__brennavox_request', async (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try { id = JSON.parse(e.detail).id; } catch { return; }
    let reply;
    try {
      reply = { id, ok: true, value: await handler.postMessage(e.detail) };
    } catch (err) {
      reply = { id, ok: false, error: String(err && err.message !== undefined ? err.message : err) };
    }
    send('__brennavox_reply', JSON.stringify(reply));
  });
  window.__brennavox_deliver = (detail) => send('__brennavox_event', detail);
})();)js";

// A null world means the page's own. Both kinds are injected at document start, before the page's
// scripts, so __BRENNAVOX__ exists when the client first looks for it.
WebKitUserScript* user_script(const char* source, const char* world) {
  static const char* const kAllow[] = {"app://app/*", nullptr};
  if (world)
    return webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, kAllow, nullptr);
  return webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllow, nullptr);
}

}  // namespace

void dispatch_to_ui(std::function<void()> fn) {
  // On the heap because the call may return before the task runs; the destroy callback deletes it
  // afterwards.
  auto* task = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Runs the task once; G_SOURCE_CONTINUE would call it again and again.
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Keeps the view, the manager, the state and the event sink without owning them, so they must
// outlive the bridge.
Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content, MediaState& state, EventSink& events,
               std::function<void(bool plays)> on_reported)
    : view_(view), content_(content), state_(state), events_(events), on_reported_(std::move(on_reported)) {
  WebKitUserScript* page = user_script(kPageScript, nullptr);
  WebKitUserScript* isolated = user_script(kWorldScript, kWorld);
  webkit_user_content_manager_add_script(content_, page);
  webkit_user_content_manager_add_script(content_, isolated);
  webkit_user_script_unref(page);
  webkit_user_script_unref(isolated);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandler, kWorld);
  handler_id_ = g_signal_connect(content_, "script-message-with-reply-received::brennavox",
                                 G_CALLBACK(&Bridge::on_message), this);
}

Bridge::~Bridge() {
  // The signal carries a bare `this`, so a handler left connected would be called on a destroyed
  // object.
  if (handler_id_) g_signal_handler_disconnect(content_, handler_id_);
}

// The message becomes the rejection of handler.postMessage, which the isolated script passes on
// with ok false, so the page's invoke rejects with it.
static gboolean reply_error(WebKitScriptMessageReply* reply, const std::string& message) {
  webkit_script_message_reply_return_error_message(reply, message.c_str());
  return TRUE;
}

void Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  // The handler lives in a world only our top-frame script enters; still, answer nobody but a page
  // of the app origin.
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri || !is_app_origin(uri, kCustomSchemeOrigin)) {
    log::warning("bridge call refused: the page is not of the application origin");
    reply_error(reply, "the bridge answers only the application's own pages");
    return;
  }
  if (!jsc_value_is_string(value)) {
    reply_error(reply, "malformed bridge request");
    return;
  }
  // A copy that belongs to this function, so it is freed once the command has run, before the
  // result is looked at.
  gchar* text = jsc_value_to_string(value);
  const CommandResult result = run_command_message(text, self->state_, self->events_);
  g_free(text);
  if (!result.ok) {
    reply_error(reply, result.error);
    return;
  }
  // Comes before the reply, so whoever listens has handled the new state by the time the page's
  // promise resolves.
  if (self->on_reported_) self->on_reported_(result.plays);
  JSCValue* reply_value = jsc_value_new_from_json(jsc_value_get_context(value), result.value.dump().c_str());
  webkit_script_message_reply_return_value(reply, reply_value);
  g_object_unref(reply_value);
}

void Bridge::deliver(const std::string& event, const std::string& payload_json) {
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !is_app_origin(uri, kCustomSchemeOrigin)) return;
  // The detail is JSON text passed as a JSON string literal: data, never script.
  const std::string detail = "{\"event\":" + json(event).dump() + ",\"payload\":" + payload_json + "}";
  const std::string script =
      "window.__brennavox_deliver && window.__brennavox_deliver(" + json(detail).dump(-1, ' ', true) + ");";
  // No callback is given, so neither a result nor an error comes back.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), kWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace brennavox::platform
