#!/usr/bin/env python3
"""A tour of the main screens in the real window, signed out and then signed in as the demo creator,
each saved as a screenshot at the default size (1280x800) and at the minimum (800x600), for a person
to look at: unreadable controls, overlaps and clipped text show there and nowhere else. Each screen
must also fit its width (nothing wider than the window, which would scroll sideways).
Usage: screens_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import sys
import time

from webdriver import Window, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]

SIGNED_OUT = [("landing", "/"), ("about", "/about"), ("download", "/download"), ("legal", "/legal"),
              ("login", "/login"), ("register", "/register"), ("news", "/news"),
              ("article", "/news/first-post"), ("support", "/support"), ("explorer-demo", "/explorer")]
SIGNED_IN = [("home", "/enjoyer"), ("album", "/enjoyer/albums/al01"), ("liked", "/enjoyer/liked"),
             ("voted", "/enjoyer/liked-explorer"), ("explorer", "/explorer"), ("creator", "/creator"),
             ("upload", "/creator/upload"), ("profile", "/profile"), ("security", "/profile/security"),
             ("credit", "/profile/credit"), ("statements", "/profile/statements"),
             ("notifications", "/profile/notifications")]

# Elements whose right edge passes the window's: text or controls cut off at the side.
WIDER = """
const w = document.documentElement.clientWidth;
return [...document.querySelectorAll('body *')].filter((e) => {
  const r = e.getBoundingClientRect();
  if (!r.width || !r.height || r.right <= w + 1) return false;
  // Parts of a strip that scrolls sideways, or kept out of sight on purpose, are not cut off.
  for (let p = e.parentElement; p; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (/(auto|scroll|hidden|clip)/.test(s.overflowX)) return false;
  }
  return true;
}).slice(0, 5).map((e) => `${e.tagName.toLowerCase()}.${[...e.classList].join('.')}`);
"""


def tour(window, screens, suffix):
    wide = {}
    for name, path in screens:
        for width, height in ((1280, 800), (800, 600)):
            window.resize(width, height)
            window.go(f"app://app{path}")
            wait(f"{path} drawn", lambda: window.js(
                "return document.readyState === 'complete' && !document.querySelector('.loading[role=status]')"
                " && (document.querySelector('main')?.innerText.trim().length ?? 0) > 0"))
            time.sleep(1.2)
            window.screenshot(f"{shots}/screens-{name}{suffix}-{width}x{height}.png")
            cut = window.js(WIDER)
            if cut:
                wide[f"{name} {width}x{height}"] = cut
    return wide


with Window(port, binary, ["--automation"]) as window:
    window.go("app://app/")
    wide = tour(window, SIGNED_OUT, "")
    window.sign_in_once("creator@brennavox.local", "Creator-demo-2026!")
    wide |= tour(window, SIGNED_IN, "-in")
    # The creator's tabs at the small size: the track table's right-hand columns within reach, and an
    # album's and an artist's editor in sight once chosen from the list above them.
    window.resize(800, 600)
    window.go("app://app/creator")
    for tab, card in (("TRACKS", None), ("ALBUMS", ".albums .card"), ("ARTISTS", ".artists .card")):
        window.press(tab)
        if card:
            wait(f"a card on {tab}", lambda: window.js(
                "const c = document.querySelector(arguments[0]); if (c) c.click(); return !!c;", card))
        time.sleep(1.2)
        window.screenshot(f"{shots}/screens-creator-{tab.lower()}-800x600.png")
    # A track in the player, paused: the space the player leaves, the toggle beside the rows, the
    # expanded player.
    window.go("app://app/enjoyer/albums/al01")
    window.press("PLAY ALL")
    wait("the track playing", lambda: window.js(
        "return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]:enabled')"))
    window.js("document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]').click()")
    for width, height in ((1280, 800), (800, 600)):
        window.resize(width, height)
        time.sleep(1)
        window.screenshot(f"{shots}/screens-album-playing-{width}x{height}.png")
        window.js("document.querySelector('[aria-label=\"Toggle player\"]').click()")
        time.sleep(1)
        window.screenshot(f"{shots}/screens-player-expanded-{width}x{height}.png")
        window.js("document.querySelector('[aria-label=\"Toggle player\"]').click()")
    assert not wide, f"elements wider than the window: {wide}"
print("screens: every screen drawn at both sizes")
