"""What the desktop window scripts share: a WebKitWebDriver session on the test build of the window,
waiting for the page, screenshots, and calls to the reference service."""
import base64
import json
import subprocess
import time
import urllib.error
import urllib.request

SERVICE = "http://127.0.0.1:17800/v1"
# WebDriver's codes of keys that type no character.
ARROW_LEFT, ARROW_RIGHT = "\ue012", "\ue014"


def wait(what, probe, seconds=30, where=None):
    """Polls `probe` until it returns something truthy and returns that; `where`, if given, describes
    the place the wait was in when it times out."""
    deadline = time.time() + seconds
    value = None
    while time.time() < deadline:
        try:
            value = probe()
        except urllib.error.HTTPError:
            value = None  # a script raced a navigation
        if value:
            return value
        time.sleep(0.2)
    at = f", at {where()}" if where else ""
    raise AssertionError(f"timed out waiting for {what} (last: {value!r}{at})")


def service(path, token=None, body=None):
    """A call to the reference service: a POST with `body`, a GET without."""
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(SERVICE + path, data=data, headers=headers, method="POST" if data else "GET")
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.load(r)


def capture_screen(path):
    """The whole X screen, which shows every window of the app (WebDriver's shows only the page)."""
    subprocess.run(["import", "-window", "root", path], check=True)


class WebDriverError(urllib.error.HTTPError):
    """An error answer of WebDriver, which says what went wrong in its body ("no such window" once the
    page's process is gone, say): the body is kept in the message."""

    def __init__(self, error):
        try:
            value = json.load(error).get("value", {})
            detail = f"{value.get('error')}: {value.get('message')}"
        except (ValueError, AttributeError, OSError):
            detail = "no error body"
        super().__init__(error.url, error.code, f"{error.reason} ({detail})", error.headers, None)


class Window:
    """A WebDriver session that starts `binary` with `args`; ends it on leaving a `with` block."""

    def __init__(self, port, binary, args):
        self.base = f"http://127.0.0.1:{port}"
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.id = self.call("POST", "/session", caps)["sessionId"]

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.call("DELETE", f"/session/{self.id}")

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.load(r)["value"]
        except urllib.error.HTTPError as e:
            raise WebDriverError(e) from None

    def session(self, method, path, body=None):
        """A call on this session: `path` is relative to it."""
        return self.call(method, f"/session/{self.id}{path}", body)

    def js(self, script, *args):
        return self.session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def go(self, url):
        self.session("POST", "/url", {"url": url})

    def href(self):
        return self.js("return location.href")

    def text(self):
        return self.js("return document.body ? document.body.textContent : ''")

    def signed_in(self):
        """Whether the signed-in bar is on the page."""
        return self.js("return !!document.querySelector('[aria-label=\"Profile menu\"]')")

    def press(self, label):
        """Clicks the button whose text is `label` once there is one that is enabled: a click on a
        disabled button does nothing, and says nothing."""
        wait(f"an enabled {label!r} button", lambda: self.js("""
          const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);
          if (b) b.click();
          return !!b;""", label))

    def log_in(self, email, password):
        """Fills the sign-in form the way typing does (Svelte reads input events) and sends it, in one
        script: the form can go away at any moment when a session check that was still running finds
        the user signed in. Returns whether the form was there to send."""
        return self.js("""
      const email = document.querySelector('input[aria-label="Email"]');
      const password = document.querySelector('input[type="password"]');
      const send = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'LOG IN');
      if (!email || !password || !send) return false;
      const set = (el, value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      };
      set(email, arguments[0]);
      set(password, arguments[1]);
      send.click();
      return true;
      """, email, password)

    def sign_in_once(self, email, password):
        """Signs in unless an earlier script left this profile signed in: /login moves on by itself
        then, possibly after showing the form while the session check runs."""
        self.go("app://app/login")
        sent = False

        def signed_in_now():
            nonlocal sent
            if self.signed_in():
                return True
            if not sent:
                sent = self.log_in(email, password)
            return False

        wait("the signed-in bar", signed_in_now)

    def elements(self, xpath):
        """The ids of the elements `xpath` finds."""
        found = self.session("POST", "/elements", {"using": "xpath", "value": xpath})
        return [next(iter(element.values())) for element in found]

    def click(self, element):
        self.session("POST", f"/element/{element}/click", {})

    # Input as a person gives it, through WebDriver's actions: the page gets trusted pointer and key
    # events at the coordinates given (CSS pixels of the viewport), not a script's click().

    def pointer(self, *steps, release=True):
        """One sequence of the mouse: ("move", x, y[, ms]), ("down",), ("up",), ("pause", ms). With
        `release` False a button held down stays down for the next sequence (a drag looked at half
        way)."""
        actions = []
        for step in steps:
            if step[0] == "move":
                actions.append({"type": "pointerMove", "origin": "viewport", "x": round(step[1]),
                                "y": round(step[2]), "duration": step[3] if len(step) > 3 else 0})
            elif step[0] in ("down", "up"):
                actions.append({"type": "pointerDown" if step[0] == "down" else "pointerUp", "button": 0})
            else:
                actions.append({"type": "pause", "duration": step[1]})
        self.session("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})
        if release:
            self.session("DELETE", "/actions")

    def keys(self, *values):
        """Presses and releases each key in turn: a character, or a code such as ARROW_RIGHT."""
        actions = []
        for value in values:
            actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
        self.session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.session("DELETE", "/actions")

    def centre(self, selector, index=0):
        """The viewport coordinates of the centre of the element `selector` finds (the `index`th),
        scrolled into view; None while there is none on screen."""
        return self.js("""
          const el = document.querySelectorAll(arguments[0])[arguments[1]];
          if (!el) return null;
          el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          const r = el.getBoundingClientRect();
          return r.width && r.height ? [r.left + r.width / 2, r.top + r.height / 2] : null;""", selector, index)

    def pointer_click(self, selector, index=0, what=None):
        """Moves the mouse to the centre of the element `selector` finds (the `index`th) and clicks it
        there."""
        x, y = wait(what or f"{selector} on screen", lambda: self.centre(selector, index))
        self.pointer(("move", x, y, 50), ("down",), ("pause", 40), ("up",))

    def handle(self):
        return self.session("GET", "/window")

    def handles(self):
        return self.session("GET", "/window/handles")

    def switch_to(self, handle):
        self.session("POST", "/window", {"handle": handle})

    def clear_cookies(self):
        self.session("DELETE", "/cookie")

    def resize(self, width, height):
        """Sets the window's size and waits until the page has about that room (the window's frame
        and title bar take some of it), and a little longer for the page to lay itself out."""
        self.session("POST", "/window/rect", {"width": width, "height": height})
        wait(f"a {width}x{height} viewport", lambda: self.js(
            "return Math.abs(innerWidth - arguments[0]) < 40 && Math.abs(innerHeight - arguments[1]) < 80",
            width, height))
        time.sleep(0.5)

    def screenshot(self, path):
        """The page alone, as WebDriver renders it. Painting on the processor (no GPU, as under Xvfb),
        the engine takes a screenshot at the page's next paint, and a still page makes none: a dot in
        the corner, one pixel and all but transparent, changes colour every frame meanwhile, then goes."""
        self.js("""
          const dot = document.createElement('div'), end = performance.now() + 3000;
          dot.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; z-index: 2147483647; pointer-events: none';
          document.documentElement.append(dot);
          const flip = () => {
            dot.style.background = dot.style.background === 'rgba(0, 0, 0, 0.01)' ? 'rgba(255, 255, 255, 0.01)' : 'rgba(0, 0, 0, 0.01)';
            if (performance.now() < end) requestAnimationFrame(flip);
            else dot.remove();
          };
          requestAnimationFrame(flip);""")
        with open(path, "wb") as out:
            out.write(base64.b64decode(self.session("GET", "/screenshot")))
