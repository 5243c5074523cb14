#!/usr/bin/env python3
"""The window remembers the listener's player and address between starts, and takes keyboard
shortcuts: signed in, an album plays; the volume moves by arrow keys on its slider, a seek sets the
position, Space pauses; after the window process ends and starts again, the user is back on the
album with the same volume, queue and position, paused. Usage: remember_window.py BINARY WEBDRIVER_PORT"""
import sys
import time

from webdriver import Window, service, wait

binary, port = sys.argv[1], int(sys.argv[2])
ALBUM = "app://app/enjoyer/albums/al01"
EMAIL, PASSWORD = "listener@brennavox.local", "Listener-demo-2026!"
# Earlier tests share the profile and leave other users' players in it: read this listener's.
LISTENER = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})["user"]["user_id"]
STATE_KEY = f"'bvx_player_state:{LISTENER}'"
ARROW_LEFT, ARROW_RIGHT, SPACE, ALT = "\ue012", "\ue014", "\ue00d", "\ue00a"


def player(window):
    """What the player shows: title, elapsed time, volume, seek position, whether it plays."""
    return window.js("""
      const region = document.querySelector('[aria-label="Player"]');
      if (!region) return null;
      const slider = (name) => region.querySelector(`input[aria-label="${name}"]`);
      return {
        title: region.querySelector('.title').textContent.trim(),
        elapsed: region.querySelector('.time').textContent.trim(),
        volume: Number(slider('Volume').value),
        seek: Number(slider('Seek').value),
        seekEnabled: !slider('Seek').disabled,
        playing: !!region.querySelector('button[aria-label="Pause"]'),
      };""")


def keys(window, text, held=None):
    """Types `text` into whatever has the focus, as the keyboard does, with `held` pressed throughout."""
    down = [{"type": "keyDown", "value": k} for k in text]
    up = [{"type": "keyUp", "value": k} for k in text]
    actions = [a for pair in zip(down, up) for a in pair]
    if held:
        actions = [{"type": "keyDown", "value": held}, *actions, {"type": "keyUp", "value": held}]
    window.session("POST", "/actions", {"actions": [{"type": "key", "id": "kb", "actions": actions}]})
    window.session("DELETE", "/actions")


def seconds(elapsed):
    minutes, secs = elapsed.split(":")
    return int(minutes) * 60 + int(secs)


with Window(port, binary, ["--automation"]) as window:
    # Signed out first (an earlier test may have left another user signed in): the refresh cookie goes,
    # from a page of the service's origin.
    window.go("http://127.0.0.1:17800/v1/auth/google?origin=app%3A%2F%2Fapp")
    window.clear_cookies()
    window.go("app://app/login")
    wait("the sign-in form", lambda: window.js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
    window.log_in(EMAIL, PASSWORD)
    wait("the signed-in bar", window.signed_in)

    window.go(ALBUM)
    wait("the PLAY ALL button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    window.press("PLAY ALL")
    state = wait("the player playing", lambda: (p := player(window)) and p["playing"] and p["seekEnabled"] and p)
    title = state["title"]

    # Arrow keys on the focused volume slider move it by 5 each, and the player follows.
    volume = window.elements("//input[@aria-label='Volume']")[0]
    window.session("POST", f"/element/{volume}/value", {"text": ARROW_LEFT * 3})
    wait("the volume lowered by the arrow keys", lambda: player(window)["volume"] == state["volume"] - 15)
    wait("the lowered volume remembered", lambda: '"volume":%d' % (state["volume"] - 15) in (window.js(
        f"return localStorage.getItem({STATE_KEY})") or ""))

    # Space on the focused volume slider pauses; a seek to 40 %, then two steps on by arrow keys.
    keys(window, SPACE)
    wait("Space to pause", lambda: not player(window)["playing"])
    window.js("""
      const seek = document.querySelector('input[aria-label="Seek"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(seek, '40');
      seek.dispatchEvent(new Event('input', { bubbles: true }));
      seek.dispatchEvent(new Event('change', { bubbles: true }));""")
    at40 = wait("the seek to 40 %", lambda: (p := player(window)) and p["seek"] >= 39 and p)
    seek = window.elements("//input[@aria-label='Seek']")[0]
    window.session("POST", f"/element/{seek}/value", {"text": ARROW_RIGHT * 2})
    before = wait("the arrow keys to move the track by 10 s", lambda: (p := player(window))
                  and seconds(p["elapsed"]) == seconds(at40["elapsed"]) + 10 and p)
    assert not before["playing"], f"the seek started playback: {before}"
    print(f"before the restart: {before}")
    # The writes are throttled to one a second; give the storage time to reach the disk.
    time.sleep(3)

# A new process with the same profile, started on its start page.
with Window(port, binary, ["--automation"]) as window:
    window.go("app://app/")
    wait("the album again", lambda: window.href() == ALBUM, where=window.href)
    stored = f"""const k = {STATE_KEY};
      const s = JSON.parse(localStorage.getItem(k)); delete s.queue; return JSON.stringify(s)"""
    after = wait("the player restored", lambda: (p := player(window)) and p["seek"] > 0 and p,
                 where=lambda: f"{player(window)}, stored {window.js(stored)}")
    assert after["title"] == title, f"another track came back: {after['title']!r} instead of {title!r}"
    assert after["volume"] == before["volume"], f"volume {after['volume']} instead of {before['volume']}"
    assert abs(seconds(after["elapsed"]) - seconds(before["elapsed"])) <= 1, f"position {after} instead of {before}"
    time.sleep(2)
    assert not player(window)["playing"], "the restored track started by itself"
    queue = window.js(f"""const k = {STATE_KEY};
      return JSON.parse(localStorage.getItem(k)).queue.tracks.length""")
    assert queue >= 2, f"the queue came back with {queue} tracks"
    print(f"after the restart: {player(window)}, queue of {queue} tracks, paused")

    # Alt+Left and Alt+Right walk the history. (The mouse's back and forward buttons reach pages of
    # this engine as button 0, indistinguishable from the main one: only the window could take them.)
    window.js("document.activeElement && document.activeElement.blur()")
    window.press("Liked Tracks")
    wait("the liked tracks", lambda: window.href() == "app://app/enjoyer/liked")
    keys(window, ARROW_LEFT, held=ALT)
    wait("Alt+Left back to the album", lambda: window.href() == ALBUM, where=window.href)
    keys(window, ARROW_RIGHT, held=ALT)
    wait("Alt+Right forward again", lambda: window.href() == "app://app/enjoyer/liked", where=window.href)
    print("Alt+Left and Alt+Right walk the history")

    # "/" puts the focus in the search field.
    keys(window, "/")
    wait("the search field focused", lambda: window.js(
        "return document.activeElement && document.activeElement.placeholder === 'search...'"))
    window.js("document.activeElement.blur()")

    # "?" lists the shortcuts.
    keys(window, "?")
    wait("the shortcuts dialog", lambda: window.js(
        "return !!document.querySelector('[role=\"dialog\"][aria-label=\"Keyboard shortcuts\"]')"))
    window.screenshot("build/screenshots/desktop-shortcuts.png")
    print("the shortcuts dialog opened on '?'")
