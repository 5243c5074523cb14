#!/usr/bin/env python3
"""Drives the desktop window's test build through WebKitWebDriver against the reference service: signs in,
plays an album, and checks the system media controls (MPRIS, via playerctl) show the playing track and
move to the next one. Usage: listening_window.py BINARY WEBDRIVER_PORT"""
import base64
import json
import subprocess
import sys
import time
import urllib.request

binary, port = sys.argv[1], int(sys.argv[2])
base = f"http://127.0.0.1:{port}"
SERVICE = "http://127.0.0.1:47800/v1"


def call(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.load(r)["value"]


def service(path, token=None, body=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(SERVICE + path, data=data, headers=headers, method="POST" if data else "GET")
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.load(r)


def wait(what, probe, seconds=30):
    deadline = time.time() + seconds
    value = None
    while time.time() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what} (last: {value!r})")


def mpris(field):
    done = subprocess.run(["playerctl", "-p", "brennavox", "metadata", field],
                          capture_output=True, text=True)
    return done.stdout.strip()


def status():
    return subprocess.run(["playerctl", "-p", "brennavox", "status"], capture_output=True, text=True).stdout.strip()


caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
session = call("POST", "/session", caps)["sessionId"]


def js(script, *args):
    return call("POST", f"/session/{session}/execute/sync", {"script": script, "args": list(args)})


try:
    # Sign in through the real form: the refresh cookie comes from the service's origin.
    call("POST", f"/session/{session}/url", {"url": "app://app/login"})
    wait("the sign-in form", lambda: js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
    js("""
      const set = (el, value) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      };
      set(document.querySelector('input[aria-label="Email"]'), arguments[0]);
      set(document.querySelector('input[type="password"]'), arguments[1]);
      """, "listener@brennavox.local", "Listener-demo-2026!")
    js("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'LOG IN').click()")
    wait("the signed-in bar", lambda: js("return !!document.querySelector('[aria-label=\"Profile menu\"]')"))

    login = service("/auth/login", body={"email": "listener@brennavox.local", "password": "Listener-demo-2026!"})
    album = service("/tracks/albums/al01", token=login["signin_data"]["access_token"][0])
    tracks = album.get("tracks") or []
    titles = [t["title"] for t in tracks]
    assert len(titles) >= 2, f"album al01 has fewer than two tracks: {album}"

    call("POST", f"/session/{session}/url", {"url": "app://app/enjoyer/albums/al01"})
    wait("the PLAY ALL button",
         lambda: js("return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    js("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL').click()")

    first = wait("the first track's title in MPRIS", lambda: mpris("xesam:title") in titles and mpris("xesam:title"))
    wait("MPRIS status Playing", lambda: status() == "Playing")
    print(f"playing through MPRIS: {first!r} by {mpris('xesam:artist')!r}")

    subprocess.run(["playerctl", "-p", "brennavox", "next"], check=True)
    second = wait("another title after `playerctl next`",
                  lambda: (t := mpris("xesam:title")) != first and t in titles and t)
    assert titles.index(second) == (titles.index(first) + 1) % len(titles), \
        f"next moved from {first!r} to {second!r}, not to the following track"
    wait("MPRIS status Playing after next", lambda: status() == "Playing")
    print(f"after next: {second!r}")
    shot = call("GET", f"/session/{session}/screenshot")
    with open("build/screenshots/desktop-playing.png", "wb") as out:
        out.write(base64.b64decode(shot))
finally:
    call("DELETE", f"/session/{session}")
