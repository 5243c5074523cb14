// The page's side of the bridge: window.__BRENNAVOX__ over WebView2's chrome.webview messages, in
// the top frame of the app origin only. Requests go out as {id, cmd, args} text; the host answers
// {id, ok, value | error} and sends events as {event, payload}.
(() => {
  const webview = window.chrome && window.chrome.webview;
  if (window.top !== window || location.origin !== '@ORIGIN@' || !webview) return;
  const NAME = /^[A-Za-z0-9\-\/:_]+$/;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  webview.addEventListener('message', (e) => {
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    if (typeof m.id === 'number') {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.ok) p.resolve(m.value === undefined ? null : m.value);
      else p.reject(m.error);
      return;
    }
    const set = typeof m.event === 'string' ? listeners.get(m.event) : undefined;
    if (!set) return;
    for (const cb of [...set]) {
      try {
        cb({ event: m.event, payload: m.payload === undefined ? null : m.payload });
      } catch (err) {
        console.error(err);
      }
    }
  });
  const checkName = (name) => {
    if (typeof name !== 'string' || !NAME.test(name)) throw new Error('invalid event name: ' + String(name));
  };
  const unlisten = (event, cb) => {
    listeners.get(event)?.delete(cb);
  };
  const api = {
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        let text;
        try {
          text = JSON.stringify({ id, cmd, args });
        } catch (err) {
          reject(String(err));
          return;
        }
        pending.set(id, { resolve, reject });
        webview.postMessage(text);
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
})();
