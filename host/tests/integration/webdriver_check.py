#!/usr/bin/env python3
"""Drives brennavox-test through WebKitWebDriver: opens a deep route of the real client and reads the
DOM. Usage: webdriver_check.py BINARY PORT"""
import json
import sys
import time
import urllib.request

binary, port = sys.argv[1], int(sys.argv[2])
base = f"http://127.0.0.1:{port}"


def call(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.load(r)["value"]


caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
session = call("POST", "/session", caps)["sessionId"]
try:
    call("POST", f"/session/{session}/url", {"url": "app://app/enjoyer/albums/42"})
    state = None
    for _ in range(100):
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
finally:
    call("DELETE", f"/session/{session}")
