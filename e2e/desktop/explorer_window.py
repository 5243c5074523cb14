#!/usr/bin/env python3
"""The explorer in the real window against the reference service: signed out, the demo with its
invitation; signed in, a session of all tags where both samples are heard, one vote is cast, and the
reward shows in the statistics bar, the next match comes and the history names the voted match. Takes
screenshots of the demo invitation and the session view. Usage: explorer_window.py BINARY WEBDRIVER_PORT
SCREENSHOT_DIR"""
import re
import sys
import time

from webdriver import Window, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]

BUTTON = "return [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === arguments[0] || b.textContent.trim() === arguments[0])"


def has_button(window, label):
    return window.js(BUTTON + " ? true : false", label)


def click(window, label):
    window.js(BUTTON + ".click()", label)


def shot(window, name):
    """The page once the last change is painted (a capture right after a change can show the frame before)."""
    time.sleep(1.5)
    window.screenshot(f"{shots}/{name}")


def text_of(window, selector):
    return window.js("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : ''", selector)


with Window(port, binary, ["--automation"]) as window:
    # Signed out first (an earlier test may have left a user signed in): the refresh cookie goes, from a
    # page of the service's origin.
    window.go("http://127.0.0.1:17800/v1/auth/google?origin=app%3A%2F%2Fapp")
    window.clear_cookies()

    window.go("app://app/explorer")
    wait("the demo", lambda: "DEMO MODE" in window.text())
    wait("the demo's first sample", lambda: has_button(window, "Play sample 1"), seconds=60)
    click(window, "LOGIN TO EARN")
    wait("the invitation", lambda: "THIS IS A DEMO" in window.text())
    shot(window, "explorer-demo-invitation.png")
    click(window, "VOTE AGAIN")
    wait("the invitation gone", lambda: "THIS IS A DEMO" not in window.text())

    window.go("app://app/login")
    wait("the sign-in form", lambda: window.js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
    window.log_in("listener@brennavox.local", "Listener-demo-2026!")
    wait("the signed-in bar", window.signed_in)

    window.go("app://app/explorer")
    wait("the tag choice", lambda: "How would you like to vote?" in window.text())
    wait("the tag list", lambda: window.js("return document.querySelectorAll('ul.tags button').length > 0"))
    click(window, "Start voting")
    wait("the session", lambda: has_button(window, "ALL TAGS"))

    # Each sample to its end (five seconds of wall-clock time each), then the vote.
    for n in (1, 2):
        wait(f"sample {n} loaded", lambda: has_button(window, f"Play sample {n}"), seconds=60)
        click(window, f"Play sample {n}")
        wait(f"sample {n} playing", lambda: has_button(window, f"Pause sample {n}"))
        wait(f"sample {n} heard", lambda: not has_button(window, f"Pause sample {n}")
             and not has_button(window, f"Play sample {n}"), seconds=20)
    wait("the vote offered", lambda: has_button(window, "VOTE FOR TRACK 1"))
    assert has_button(window, "DRAW"), "no DRAW between the players once both samples are heard"
    # Both full tracks with their lengths (WebKitGTK can learn a small file's length without telling).
    labels = "return [...document.querySelectorAll('[data-side] .label')].map((e) => e.textContent.trim())"
    wait("both full tracks with their lengths", lambda: all(
        re.search(r"Play full track\s*\d+:\d\d", t) for t in window.js(labels)), where=lambda: window.js(labels))
    shot(window, "explorer-session-unlocked.png")

    click(window, "VOTE FOR TRACK 1")
    wait("the reward in the statistics bar",
         lambda: text_of(window, '[data-testid="session-rewards"]') == "1.00 BVX", seconds=20)
    wait("the next match", lambda: "MATCH 2" in window.text(), seconds=30)
    wait("the history of match 1", lambda: "VOTED" in text_of(window, '[aria-label="Match History"]'))
    wait("the next match's players", lambda: has_button(window, "Play sample 1"), seconds=60)
    history = text_of(window, '[aria-label="Match History"]')
    assert "Unknown" not in history, f"history without titles: {history!r}"
    print(f"voted; statistics {text_of(window, '[data-testid=session-rewards]')!r}, history {history!r}")
    shot(window, "explorer-session.png")

    # At the window's minimum size every control of the match is still reachable.
    window.session("POST", "/window/rect", {"width": 800, "height": 600})
    wait("an 800x600 viewport", lambda: window.js("return innerWidth <= 820"))
    for label in ("ALL TAGS", "Play sample 1", "Play sample 2"):
        assert has_button(window, label), f"{label} missing at 800x600"
    shot(window, "explorer-session-800x600.png")
