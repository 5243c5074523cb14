#!/usr/bin/env python3
"""Two starts of the desktop window share one session with the reference service, which replaces the
refresh cookie at every session check: signed in in the first window, a second start opens a second
window of the same process; after session checks in both windows (the service rotates the cookie at
each) and a restart, the user is still signed in everywhere; a legal link of the registration
screen opens in another window of that session. Usage: session_windows.py BINARY WEBDRIVER_PORT
SCREENSHOT_DIR"""
import json
import os
import subprocess
import sys
import time
import urllib.error
import urllib.request

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
base = f"http://127.0.0.1:{port}"


def call(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.load(r)["value"]


def wait(what, probe, seconds=30):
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
    raise AssertionError(f"timed out waiting for {what} (last: {value!r})")


def new_session(args):
    caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
    return call("POST", "/session", caps)["sessionId"]


def js(session, script, *args):
    return call("POST", f"/session/{session}/execute/sync", {"script": script, "args": list(args)})


def signed_in_at(session, url):
    """Loads `url` (the client checks the session on start) and waits for the signed-in bar."""
    call("POST", f"/session/{session}/url", {"url": url})
    return wait(f"the signed-in bar at {url}", lambda: js(
        session, "return location.href === arguments[0] && !!document.querySelector('[aria-label=\"Profile menu\"]')", url))


session = new_session(["--automation", "--single-instance"])
try:
    # (An earlier test in the same profile may have signed in already: /login then moves on.)
    call("POST", f"/session/{session}/url", {"url": "app://app/login"})
    shown = wait("the sign-in form or the signed-in bar", lambda: js(
        session, """return document.querySelector('[aria-label="Profile menu"]') ? 'bar'
                   : document.querySelector('input[aria-label="Email"]') ? 'form' : ''"""))
    if shown == "form":
        js(session, """
      const set = (el, value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      };
      set(document.querySelector('input[aria-label="Email"]'), arguments[0]);
      set(document.querySelector('input[type="password"]'), arguments[1]);
      """, "listener@brennavox.local", "Listener-demo-2026!")
        js(session, "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'LOG IN').click()")
    wait("the signed-in bar", lambda: js(session, "return !!document.querySelector('[aria-label=\"Profile menu\"]')"))
    first = call("GET", f"/session/{session}/window")

    # A second start hands over to the running process and ends; its window opens there.
    done = subprocess.run([binary, "--single-instance", "--start-path", "/enjoyer/library"], timeout=30,
                          capture_output=True, text=True)
    assert done.returncode == 0, f"the second start ended with {done.returncode}: {done.stderr}"
    handles = wait("a second window", lambda: (h := call("GET", f"/session/{session}/window/handles")) and
                   len(h) == 2 and h)
    second = next(h for h in handles if h != first)

    # Each window's client checks the session (the service rotates the cookie each time), twice over.
    for _ in range(2):
        for handle, url in ((second, "app://app/enjoyer/library"), (first, "app://app/enjoyer")):
            call("POST", f"/session/{session}/window", {"handle": handle})
            signed_in_at(session, url)
    print("both windows stay signed in across session checks")
finally:
    call("DELETE", f"/session/{session}")

# Closing both windows ended the process; a new one still finds the session.
session = new_session(["--automation"])
try:
    signed_in_at(session, "app://app/enjoyer")
    print("still signed in after a restart")

    # The registration screen's legal links (target _blank) open in a second window of the app, in
    # the same session, with the bridge.
    first = call("GET", f"/session/{session}/window")
    call("POST", f"/session/{session}/url", {"url": "app://app/register"})
    link = wait("the Terms & Conditions link", lambda: call("POST", f"/session/{session}/elements", {
        "using": "xpath", "value": "//label/a[normalize-space()='Terms & Conditions']"}))[0]
    call("POST", f"/session/{session}/element/{next(iter(link.values()))}/click", {})
    handles = wait("a window for the terms", lambda: (h := call("GET", f"/session/{session}/window/handles")) and
                   len(h) == 2 and h)
    call("POST", f"/session/{session}/window", {"handle": next(h for h in handles if h != first)})
    wait("the terms in the new window", lambda: js(session, "return location.href") == "app://app/legal/terms")
    assert js(session, "return typeof window.__BRENNAVOX__") == "object", "no bridge in the new window"
    wait("the signed-in bar in the new window",
         lambda: js(session, "return !!document.querySelector('[aria-label=\"Profile menu\"]')"))
    time.sleep(1)
    shot = os.path.join(shots, "desktop-terms-window.png")
    subprocess.run(["import", "-window", "root", shot], check=True)
    print(f"the terms opened in a second window, signed in; screenshot: {shot}")
finally:
    call("DELETE", f"/session/{session}")
