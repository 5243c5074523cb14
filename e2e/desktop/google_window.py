#!/usr/bin/env python3
"""Drives the desktop window's test build through WebKitWebDriver against the reference service's
stand-in for Google sign-in: the round trip leaves app://app for the service's consent page and comes
back to app://app/auth/google/callback signed in, with the bridge. An existing account is sent on to
its section; a new one (started from the registration screen with a referral code) gets the referral
prompt. Usage: google_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import json
import os
import subprocess
import sys
import time
import urllib.request
from urllib.parse import parse_qs, urlsplit

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
base = f"http://127.0.0.1:{port}"
STAND_IN = "http://127.0.0.1:47800/v1/auth/google"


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
    raise AssertionError(f"timed out waiting for {what} (last: {value!r}, at {href()})")


caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
session = call("POST", f"/session", caps)["sessionId"]


def js(script, *args):
    return call("POST", f"/session/{session}/execute/sync", {"script": script, "args": list(args)})


def href():
    return js("return location.href")


def text():
    return js("return document.body ? document.body.textContent : ''")


def press(label):
    js("""const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
          b.click();""", label)


def sign_in_at_stand_in(email, name, ref):
    """On the service's consent page: checks what the client sent along, then submits the form."""
    wait("the service's sign-in page", lambda: href().startswith(STAND_IN + "?"))
    query = parse_qs(urlsplit(href()).query)
    assert query.get("origin") == ["app://app"], f"the client sent no app origin: {href()}"
    assert query.get("ref", [""]) == [ref], f"referral code {query.get('ref')} instead of {ref!r}"
    fields = js("""const v = (n) => document.querySelector(`input[name="${n}"]`).value;
                   return {origin: v('origin'), ref: v('ref'), bridge: typeof window.__BRENNAVOX__}""")
    assert fields == {"origin": "app://app", "ref": ref, "bridge": "undefined"}, fields
    js("""document.querySelector('input[name="email"]').value = arguments[0];
          document.querySelector('input[name="name"]').value = arguments[1];
          document.querySelector('form').submit();""", email, name)


def screenshot(name):
    path = os.path.join(shots, f"{name}.png")
    subprocess.run(["import", "-window", "root", path], check=True)
    print(f"screenshot: {path}")


try:
    # Signed out to start with (an earlier test in the same profile may have signed in): the refresh
    # cookie goes, from a page of the service's origin.
    call("POST", f"/session/{session}/url", {"url": f"{STAND_IN}?origin=app%3A%2F%2Fapp"})
    call("DELETE", f"/session/{session}/cookie")

    # An existing account, from the sign-in screen: back in the window, signed in, on to its section.
    call("POST", f"/session/{session}/url", {"url": "app://app/login"})
    wait("the sign-in screen", lambda: "Continue with Google" in text())
    press("Continue with Google")
    sign_in_at_stand_in("listener@brennavox.local", "", "")
    wait("the listening section", lambda: href() == "app://app/enjoyer", 30)
    wait("the signed-in bar", lambda: js("return !!document.querySelector('[aria-label=\"Profile menu\"]')"))
    assert js("return typeof window.__BRENNAVOX__") == "object", "no bridge after the round trip"
    print("existing account: signed in at app://app/enjoyer with the bridge")

    # A new account, from the registration screen with a referral code: the return screen shows the
    # referral prompt.
    email = f"new-{int(time.time() * 1000)}@example.test"
    call("POST", f"/session/{session}/url", {"url": "app://app/register?ref=FRIEND7"})
    wait("the registration screen", lambda: "Accept all" in text())
    js("""[...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'Accept all')
            .querySelector('input').click();""")
    wait("Continue with Google enabled", lambda: js(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Continue with Google' && !b.disabled)"))
    press("Continue with Google")
    sign_in_at_stand_in(email, "New Listener", "FRIEND7")
    wait("the return screen of a new account", lambda: href() == "app://app/auth/google/callback?new=true")
    wait("the referral prompt", lambda: "GOT A REFERRAL CODE?" in text())
    assert js("return typeof window.__BRENNAVOX__") == "object", "no bridge on the return screen"
    time.sleep(1)
    screenshot("desktop-google-new-account")
    print("new account: referral prompt at app://app/auth/google/callback?new=true with the bridge")
finally:
    call("DELETE", f"/session/{session}")
