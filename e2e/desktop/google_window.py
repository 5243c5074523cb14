#!/usr/bin/env python3
"""Drives the desktop window's test build through WebKitWebDriver against the reference service's
stand-in for Google sign-in: the round trip leaves app://app for the service's consent page and comes
back to app://app/auth/google/callback signed in, with the bridge. An existing account is sent on to
its section; a new one (started from the registration screen with a referral code) gets the referral
prompt. Usage: google_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import os
import sys
import time
from urllib.parse import parse_qs, urlsplit

import webdriver
from webdriver import SERVICE, Window, capture_screen

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
STAND_IN = f"{SERVICE}/auth/google"


def wait(what, probe, seconds=30):
    """Waits as usual, and says at which address the window was when it timed out."""
    return webdriver.wait(what, probe, seconds, where=window.href)


def sign_in_at_stand_in(email, name, ref):
    """On the service's consent page: checks what the client sent along, then submits the form."""
    wait("the service's sign-in page", lambda: window.href().startswith(STAND_IN + "?"))
    query = parse_qs(urlsplit(window.href()).query)
    assert query.get("origin") == ["app://app"], f"the client sent no app origin: {window.href()}"
    assert query.get("ref", [""]) == [ref], f"referral code {query.get('ref')} instead of {ref!r}"
    fields = window.js("""const v = (n) => document.querySelector(`input[name="${n}"]`).value;
                   return {origin: v('origin'), ref: v('ref'), bridge: typeof window.__BRENNAVOX__}""")
    assert fields == {"origin": "app://app", "ref": ref, "bridge": "undefined"}, fields
    window.js("""document.querySelector('input[name="email"]').value = arguments[0];
          document.querySelector('input[name="name"]').value = arguments[1];
          document.querySelector('form').submit();""", email, name)


def screenshot(name):
    path = os.path.join(shots, f"{name}.png")
    capture_screen(path)
    print(f"screenshot: {path}")


with Window(port, binary, ["--automation"]) as window:
    # Signed out to start with (an earlier test in the same profile may have signed in): the refresh
    # cookie goes, from a page of the service's origin.
    window.go(f"{STAND_IN}?origin=app%3A%2F%2Fapp")
    window.clear_cookies()

    # An existing account, from the sign-in screen: back in the window, signed in, on to its section.
    window.go("app://app/login")
    wait("the sign-in screen", lambda: "Continue with Google" in window.text())
    window.press("Continue with Google")
    sign_in_at_stand_in("listener@brennavox.local", "", "")
    wait("the listening section", lambda: window.href() == "app://app/enjoyer", 30)
    wait("the signed-in bar", window.signed_in)
    assert window.js("return typeof window.__BRENNAVOX__") == "object", "no bridge after the round trip"
    print("existing account: signed in at app://app/enjoyer with the bridge")

    # A new account, from the registration screen with a referral code: the return screen shows the
    # referral prompt.
    email = f"new-{int(time.time() * 1000)}@example.test"
    window.go("app://app/register?ref=FRIEND7")
    wait("the registration screen", lambda: "Accept all" in window.text())
    window.js("""[...document.querySelectorAll('label')].find((l) => l.textContent.trim() === 'Accept all')
            .querySelector('input').click();""")
    wait("Continue with Google enabled", lambda: window.js(
        "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Continue with Google' && !b.disabled)"))
    window.press("Continue with Google")
    sign_in_at_stand_in(email, "New Listener", "FRIEND7")
    wait("the return screen of a new account", lambda: window.href() == "app://app/auth/google/callback?new=true")
    wait("the referral prompt", lambda: "GOT A REFERRAL CODE?" in window.text())
    assert window.js("return typeof window.__BRENNAVOX__") == "object", "no bridge on the return screen"
    time.sleep(1)
    screenshot("desktop-google-new-account")
    print("new account: referral prompt at app://app/auth/google/callback?new=true with the bridge")
