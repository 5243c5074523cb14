#!/usr/bin/env python3
"""Two starts of the desktop window share one session with the reference service, which replaces the
refresh cookie at every session check: signed in in the first window, a second start opens a second
window of the same process; after session checks in both windows (the service rotates the cookie at
each) and a restart, the user is still signed in everywhere; a legal link of the registration
screen opens in another window of that session. While the first window plays, the second one
restoring its player paused does not take the system's media controls: their pause and play reach
the first window only. Usage: session_windows.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import os
import subprocess
import sys
import time

from webdriver import Window, capture_screen, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ALBUM = "app://app/enjoyer/albums/al01"


def shown_player(window):
    """The player bar of the current window: its track's title and whether it plays."""
    return window.js("""
      const region = document.querySelector('[aria-label="Player"]');
      const title = region && region.querySelector('.title');
      return region && { title: title ? title.textContent.trim() : '',
                         playing: !!region.querySelector('button[aria-label="Pause"]') };""")


def media_key(method):
    """A press on the system's media controls: the MPRIS method that media keys and desktop widgets
    call. (playerctl would leave out a press that the player has not said it can take.)"""
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.brennavox",
                    "/org/mpris/MediaPlayer2", f"org.mpris.MediaPlayer2.Player.{method}"],
                   check=True, capture_output=True, timeout=10)


def signed_in_at(window, url):
    """Loads `url` (the client checks the session on start) and waits for the signed-in bar."""
    window.go(url)
    return wait(f"the signed-in bar at {url}", lambda: window.js(
        "return location.href === arguments[0] && !!document.querySelector('[aria-label=\"Profile menu\"]')", url))


with Window(port, binary, ["--automation", "--single-instance"]) as window:
    window.sign_in_once("listener@brennavox.local", "Listener-demo-2026!")
    first = window.handle()
    window.go(ALBUM)
    window.press("PLAY ALL")
    playing = wait("the first window playing", lambda: (p := shown_player(window)) and p["playing"] and p["title"] and p)

    # A second start hands over to the running process and ends; its window opens there.
    done = subprocess.run([binary, "--single-instance", "--start-path", "/enjoyer/liked"], timeout=30,
                          capture_output=True, text=True)
    assert done.returncode == 0, f"the second start ended with {done.returncode}: {done.stderr}"
    handles = wait("a second window", lambda: (h := window.handles()) and len(h) == 2 and h)
    second = next(h for h in handles if h != first)

    # The second window's player comes back paused, with the remembered track, and reports it.
    window.switch_to(second)
    wait("the second window's player restored, paused", lambda: (p := shown_player(window)) and p["title"]
         and not p["playing"], where=lambda: shown_player(window))
    time.sleep(1)
    # The media keys still reach the window that plays, and only it.
    for method, expected in (("Pause", False), ("Play", True), ("Pause", False)):
        media_key(method)
        window.switch_to(first)
        wait(f"{method} to reach the first window", lambda: shown_player(window)["playing"] == expected,
             where=lambda: shown_player(window))
        window.switch_to(second)
        time.sleep(0.5)
        assert not shown_player(window)["playing"], f"{method} started the second window's player"
    print(f"the media keys pause and play {playing['title']!r} in the first window, not the second's player")

    # Each window's client checks the session (the service rotates the cookie each time), twice over.
    for _ in range(2):
        for handle, url in ((second, "app://app/enjoyer/library"), (first, "app://app/enjoyer")):
            window.switch_to(handle)
            signed_in_at(window, url)
    print("both windows stay signed in across session checks")

# Closing both windows ended the process; a new one still finds the session.
with Window(port, binary, ["--automation"]) as window:
    signed_in_at(window, "app://app/enjoyer")
    print("still signed in after a restart")

    # The registration screen's legal links (target _blank) open in a second window of the app, in
    # the same session, with the bridge.
    first = window.handle()
    window.go("app://app/register")
    link = wait("the Terms & Conditions link",
                lambda: window.elements("//label/a[normalize-space()='Terms & Conditions']"))[0]
    window.click(link)
    handles = wait("a window for the terms", lambda: (h := window.handles()) and len(h) == 2 and h)
    window.switch_to(next(h for h in handles if h != first))
    wait("the terms in the new window", lambda: window.href() == "app://app/legal/terms")
    assert window.js("return typeof window.__BRENNAVOX__") == "object", "no bridge in the new window"
    wait("the signed-in bar in the new window", window.signed_in)
    time.sleep(1)
    shot = os.path.join(shots, "desktop-terms-window.png")
    capture_screen(shot)
    print(f"the terms opened in a second window, signed in; screenshot: {shot}")
