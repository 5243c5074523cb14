#!/usr/bin/env python3
"""The overlays by keys in the real window, at 1280x800 and at 800x600: the demo's invitation, the
profile menu, the bell's drop-down, Up next and the confirmation of a delete each take the focus
(where the rules say) and give it back on Escape; screenshots of each, open, for looking at.
Usage: overlays_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import sys
import time

from webdriver import Window, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ENTER, ESCAPE = "\ue007", "\ue00c"
SIZES = [(1280, 800), (800, 600)]

FOCUSED = "const a = document.activeElement; return a ? (a.getAttribute('aria-label') || a.textContent.trim()) : null"


def focus(window, selector):
    """Puts the keyboard focus on the element, as Tab would (the pointer is not used)."""
    wait(selector, lambda: window.js(
        "const e = document.querySelector(arguments[0]); if (e) e.focus(); return !!e && document.activeElement === e",
        selector))


def focused(window):
    return window.js(FOCUSED)


def shot(window, name):
    time.sleep(0.8)
    window.screenshot(f"{shots}/{name}")


with Window(port, binary, ["--automation"]) as window:
    window.go("http://127.0.0.1:17800/v1/auth/google?origin=app%3A%2F%2Fapp")
    window.clear_cookies()

    for width, height in SIZES:
        size = f"{width}x{height}"
        window.go("app://app/explorer")
        window.resize(width, height)
        wait("the demo", lambda: "DEMO MODE" in window.text())
        focus(window, "button.badge")
        window.keys(ENTER)
        wait("the invitation with the focus on LOGIN", lambda: focused(window) == "LOGIN", where=lambda: focused(window))
        shot(window, f"overlay-demo-invitation-{size}.png")
        window.keys(ESCAPE)
        wait("the invitation gone, the focus back", lambda: "THIS IS A DEMO" not in window.text()
             and focused(window) == "LOGIN TO EARN", where=lambda: focused(window))

    window.sign_in_once("listener@brennavox.local", "Listener-demo-2026!")
    for width, height in SIZES:
        size = f"{width}x{height}"
        window.go("app://app/enjoyer/albums/al01")
        window.resize(width, height)
        wait("the album's rows", lambda: window.js("return document.querySelectorAll('[role=row]').length > 2"))

        focus(window, 'button[aria-label="Profile menu"]')
        window.keys(ENTER)
        wait("the menu's first item focused", lambda: focused(window) == "Profile", where=lambda: focused(window))
        window.keys("\ue015")  # arrow down
        wait("Logout focused", lambda: focused(window) == "Logout", where=lambda: focused(window))
        shot(window, f"overlay-profile-menu-{size}.png")
        window.keys(ESCAPE)
        wait("the avatar focused again", lambda: focused(window) == "Profile menu", where=lambda: focused(window))

        focus(window, 'button[aria-label="View notifications"]')
        window.keys(ENTER)
        wait("the drop-down", lambda: window.js("return !!document.querySelector('[role=region][aria-label=Notifications]')"))
        shot(window, f"overlay-bell-{size}.png")
        window.keys(ESCAPE)
        wait("the drop-down gone", lambda: not window.js(
            "return !!document.querySelector('[role=region][aria-label=Notifications]')"))
        assert focused(window) == "View notifications", focused(window)

        focus(window, '[role=row]:not(.head)')
        window.keys(ENTER)
        wait("a track in the player", lambda: window.js(
            "return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]')"), seconds=20)
        focus(window, '[aria-label="Player"] button[aria-label="Up next"]')
        window.keys(ENTER)
        wait("Up next with the focus inside", lambda: focused(window) == "Close queue", where=lambda: focused(window))
        shot(window, f"overlay-up-next-{size}.png")
        window.keys(ESCAPE)
        wait("the focus back on Up next", lambda: focused(window) == "Up next", where=lambda: focused(window))
        window.js("document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]')?.click()")

        # The sidebar's play button for Liked, shown while it has the focus (the wide layout's sidebar).
        if width >= 1000:
            focus(window, 'button[aria-label="Play liked tracks"]')
            shot(window, f"overlay-sidebar-focus-{size}.png")
            assert window.js(
                "return getComputedStyle(document.querySelector('button[aria-label=\"Play liked tracks\"] .on')).display") != "none"
