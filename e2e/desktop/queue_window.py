#!/usr/bin/env python3
"""The Up next panel in the real window against the reference service, driven with real pointer input
(WebDriver actions, which the engine receives as mouse events): an album plays, the panel opens, the
third row is dragged above the second and the queue takes that order while the same track plays on,
then a click on a row plays that track (the system media controls show it). Screenshots of the open
panel at the default size (1280x800) and at the minimum (800x600), where the whole panel must be on
screen and clear of the player's controls. Usage: queue_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import subprocess
import sys
import time

from webdriver import Window, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]

PANEL = 'document.querySelector(\'[role="dialog"][aria-label="Up next"]\')'
TITLES = f"return [...{PANEL}.querySelectorAll('li .title')].map((t) => t.textContent)"
CURRENT = f"return {PANEL}.querySelector('li[aria-current=\"true\"] .title')?.textContent ?? null"
# The box of the panel's row at arguments[0] (or of the element arguments[1] finds in it) in the page.
BOX = f"""
const row = {PANEL}.querySelectorAll('ol > li')[arguments[0]];
const el = arguments[1] ? row.querySelector(arguments[1]) : row;
const r = el.getBoundingClientRect();
return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
"""
# What is wrong with the panel's place: off the page, over one of the player's controls, its header
# covered, or rows cut off without a scroll bar.
PANEL_PLACED = f"""
const panel = {PANEL}, r = panel.getBoundingClientRect();
const out = [];
if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) out.push('panel off screen');
const player = document.querySelector('[aria-label="Player"]');
for (const el of player.querySelectorAll('button, input')) {{
  if (panel.contains(el)) continue;
  const b = el.getBoundingClientRect();
  if (!b.width || !b.height) continue;
  const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
  if (hit && panel.contains(hit)) out.push(el.getAttribute('aria-label'));
}}
// Its own header is not under the section's top bar.
for (const el of panel.querySelectorAll('header button')) {{
  const b = el.getBoundingClientRect();
  const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
  if (!hit || !el.contains(hit)) out.push(`${{el.textContent.trim() || el.getAttribute('aria-label')}} covered`);
}}
const list = panel.querySelector('ol'), last = list.lastElementChild.getBoundingClientRect();
if (list.scrollHeight <= list.clientHeight && last.bottom > r.bottom) out.push('rows cut off');
return out;
"""


def mpris(*args):
    return subprocess.run(["playerctl", "-p", "brennavox", *args], capture_output=True, text=True).stdout.strip()


def pointer(window, steps):
    """Real pointer input: `steps` of the WebDriver actions API for one mouse, then released."""
    window.session("POST", "/actions", {"actions": [
        {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": steps}]})
    window.session("DELETE", "/actions")


def move(x, y, duration=0):
    return {"type": "pointerMove", "duration": duration, "x": x, "y": y, "origin": "viewport"}


def drag(window, source, target):
    """Presses the row at `source` near its left edge, moves it over the top half of the row at
    `target` in small steps, as a hand does, waits for the list to see it there, and lets go."""
    left, top, _, height = window.js(BOX, source)
    _, target_top, _, target_height = window.js(BOX, target)
    x, y, end = left + 10, top + height // 2, target_top + target_height // 4
    steps = [move(x, y), {"type": "pointerDown", "button": 0}]
    steps += [move(x, y + (end - y) * i // 12, 30) for i in range(1, 13)]
    steps += [{"type": "pause", "duration": 500}, {"type": "pointerUp", "button": 0}]
    pointer(window, steps)


def click(window, index, selector):
    left, top, width, height = window.js(BOX, index, selector)
    x, y = left + width // 2, top + height // 2
    pointer(window, [move(x, y), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}])


def playing(window):
    return window.js("return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]:enabled')")


with Window(port, binary, ["--automation"]) as window:
    window.sign_in_once("listener@brennavox.local", "Listener-demo-2026!")
    window.resize(1280, 800)
    window.go("app://app/enjoyer/albums/al01")
    wait("the PLAY ALL button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    window.press("PLAY ALL")
    wait("the track playing", lambda: playing(window))

    window.js("document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Up next\"]').click()")
    wait("the Up next panel", lambda: window.js(f"return !!{PANEL}?.querySelector('li[aria-current=\"true\"]')"))
    album = window.js(TITLES)
    assert len(album) >= 4, f"the album's queue is too short: {album}"
    first = window.js(CURRENT)
    assert first == album[0], f"the current row is {first!r}, not the first track {album[0]!r}"
    wait("MPRIS showing the first track", lambda: mpris("metadata", "xesam:title") == album[0])

    for width, height in ((1280, 800), (800, 600)):
        window.resize(width, height)
        path = f"{shots}/queue-panel-{width}x{height}.png"
        window.screenshot(path)
        wrong = window.js(PANEL_PLACED)
        assert not wrong, f"at {width}x{height} the Up next panel is misplaced or covers: {wrong}"
        print(f"{width}x{height}: the panel on screen, clear of the player's controls ({path})")
    window.resize(1280, 800)

    drag(window, 2, 1)
    moved = [album[0], album[2], album[1], *album[3:]]
    wait("the dragged order", lambda: window.js(TITLES) == moved, seconds=10,
         where=lambda: window.js(TITLES))
    assert window.js(CURRENT) == album[0], f"the current row moved to {window.js(CURRENT)!r}"
    assert playing(window) and mpris("status") == "Playing", "the drag stopped the track"
    assert mpris("metadata", "xesam:title") == album[0], "the drag changed the track"
    print(f"dragged {album[2]!r} above {album[1]!r}: {moved}")

    target = moved[3]
    click(window, 3, '[role="button"].jump')
    wait(f"{target!r} current in the panel", lambda: window.js(CURRENT) == target)
    wait(f"{target!r} in MPRIS", lambda: mpris("metadata", "xesam:title") == target)
    wait("the clicked track playing", lambda: playing(window) and mpris("status") == "Playing")
    assert window.js(TITLES) == moved, "a click changed the queue's order"
    print(f"clicked {target!r}: it plays")

    # A longer queue at the minimum size: the rows scroll inside the panel.
    window.go("app://app/enjoyer/collection/c01")
    wait("the PLAY ALL button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    window.press("PLAY ALL")
    wait("the collection playing", lambda: playing(window))
    # Opened again if it closed on the way.
    if not window.js(f"return !!{PANEL}"):
        window.js("document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Up next\"]').click()")
    wait("the collection's queue", lambda: len(window.js(TITLES) or []) > 8)
    window.resize(800, 600)
    path = f"{shots}/queue-panel-long-800x600.png"
    window.screenshot(path)
    wrong = window.js(PANEL_PLACED)
    assert not wrong, f"with a long queue at 800x600 the Up next panel is misplaced or covers: {wrong}"
    print(f"a queue of {len(window.js(TITLES))} at 800x600 ({path})")


    # The larger player is taller: the panel above it takes the smaller room that is left.
    window.js("document.querySelector('[aria-label=\"Toggle player\"]').click()")
    wait("the larger player", lambda: window.js("return !!document.querySelector('.player.expanded')"))
    time.sleep(0.5)
    path = f"{shots}/queue-panel-long-expanded-800x600.png"
    window.screenshot(path)
    wrong = window.js(PANEL_PLACED)
    assert not wrong, f"above the larger player at 800x600 the Up next panel is misplaced or covers: {wrong}"
    print(f"above the larger player at 800x600 ({path})")
