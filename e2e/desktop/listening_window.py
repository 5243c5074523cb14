#!/usr/bin/env python3
"""Drives the desktop window's test build through WebKitWebDriver against the reference service: signs in,
plays an album, and checks the system media controls (MPRIS, via playerctl) show the playing track, move
to the next one, and seek and set the volume of the player. Usage: listening_window.py BINARY WEBDRIVER_PORT"""
import subprocess
import sys

from webdriver import Window, service, wait

binary, port = sys.argv[1], int(sys.argv[2])


def mpris(field):
    done = subprocess.run(["playerctl", "-p", "brennavox", "metadata", field],
                          capture_output=True, text=True)
    return done.stdout.strip()


def player_value(name):
    """A number playerctl reads from the player (position in seconds, volume)."""
    done = subprocess.run(["playerctl", "-p", "brennavox", name], capture_output=True, text=True)
    return float(done.stdout.strip() or "nan")


def status():
    return subprocess.run(["playerctl", "-p", "brennavox", "status"], capture_output=True, text=True).stdout.strip()


with Window(port, binary, ["--automation"]) as window:
    # Sign in through the real form: the refresh cookie comes from the service's origin.
    window.go("app://app/login")
    wait("the sign-in form", lambda: window.js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
    window.log_in("listener@brennavox.local", "Listener-demo-2026!")
    wait("the signed-in bar", window.signed_in)

    login = service("/auth/login", body={"email": "listener@brennavox.local", "password": "Listener-demo-2026!"})
    album = service("/tracks/albums/al01", token=login["signin_data"]["access_token"][0])
    tracks = album.get("tracks") or []
    titles = [t["title"] for t in tracks]
    assert len(titles) >= 2, f"album al01 has fewer than two tracks: {album}"

    window.go("app://app/enjoyer/albums/al01")
    wait("the PLAY ALL button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    window.press("PLAY ALL")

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

    # The controls know the track's length and where playback is, and their seeks and volume reach
    # the player, which reports back.
    length = int(wait("the track's length in MPRIS", lambda: mpris("mpris:length")))
    assert length > 25_000_000, f"mpris:length {length} µs"
    subprocess.run(["playerctl", "-p", "brennavox", "position", "20"], check=True)
    wait("the position after a seek to 20 s", lambda: 20 <= player_value("position") < 24)
    subprocess.run(["playerctl", "-p", "brennavox", "volume", "0.3"], check=True)
    wait("the volume after setting 0.3", lambda: abs(player_value("volume") - 0.3) < 0.01)
    print(f"length {length / 1e6:.1f} s, sought to {player_value('position'):.1f} s, volume {player_value('volume')}")
    window.screenshot("build/screenshots/desktop-playing.png")
