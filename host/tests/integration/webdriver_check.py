#!/usr/bin/env python3
"""Drives brennavox-test through WebKitWebDriver: opens a deep route of the real client and reads the
DOM; select-all on the sign-in screen. Usage: webdriver_check.py BINARY PORT"""
import json
import os
import sys
import time
import urllib.request

binary, port = sys.argv[1], int(sys.argv[2])
base = f"http://127.0.0.1:{port}"
# Slower builds (the sanitizer build) stretch the waits by this factor.
scale = int(os.environ.get("BRENNAVOX_TIMEOUT_SCALE", "1"))


def call(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60 * scale) as r:
        return json.load(r)["value"]


caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
session = call("POST", "/session", caps)["sessionId"]
try:
    call("POST", f"/session/{session}/url", {"url": "app://app/enjoyer/albums/42"})
    state = None
    for _ in range(100 * scale):
        state = call("POST", f"/session/{session}/execute/sync", {
            "script": "const body = document.body.cloneNode(true);"
                      " body.querySelectorAll('script, style').forEach((e) => e.remove());"
                      " return {href: location.href, text: body.textContent, bridge: typeof window.__BRENNAVOX__}",
            "args": []})
        if state["href"] == "app://app/enjoyer/albums/42" and state["text"].strip():
            break
        time.sleep(0.1)
    print(json.dumps(state))
    assert state["href"] == "app://app/enjoyer/albums/42", "the route did not stay"
    assert state["text"].strip(), "the client rendered nothing"
    assert state["bridge"] == "object", "the bridge is missing"

    # Select-all (Ctrl+A) selects the text of a field, never the whole interface.
    def js(script):
        return call("POST", f"/session/{session}/execute/sync", {"script": script, "args": []})

    def select_all():
        keys = [{"type": "keyDown", "value": "\uE009"}, {"type": "keyDown", "value": "a"},
                {"type": "keyUp", "value": "a"}, {"type": "keyUp", "value": "\uE009"}]
        call("POST", f"/session/{session}/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": keys}]})

    call("POST", f"/session/{session}/url", {"url": "app://app/login"})
    for _ in range(100 * scale):
        if js("return !!document.querySelector('input[aria-label=\"Email\"]')"):
            break
        time.sleep(0.1)
    js("document.activeElement && document.activeElement.blur(); getSelection().removeAllRanges()")
    select_all()
    selected = js("return String(getSelection())")
    print(f"selected on the page: {selected!r}")
    assert selected == "", f"Ctrl+A selected the interface: {selected[:200]!r}"
    # In a field it still selects the field's text: typing then replaces all of it.
    js("""const field = document.querySelector('input[aria-label="Email"]');
      field.value = 'listener@brennavox.local'; field.focus()""")
    select_all()
    call("POST", f"/session/{session}/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": "x"}, {"type": "keyUp", "value": "x"}]}]})
    value = js("return document.activeElement.value")
    assert value == "x", f"typing after Ctrl+A in the email field left {value!r}"
finally:
    call("DELETE", f"/session/{session}")
