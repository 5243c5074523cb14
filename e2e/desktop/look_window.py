#!/usr/bin/env python3
"""The listening home with its covers at the width they are shown (each a scaled copy, none blurred),
then the player's look in the real window against the reference service: a track loaded and paused half
way, shown at the default size (1280x800) and at the minimum (800x600), where every player control must
be on screen and not covered; then the service goes away and a search shows the "Can't reach
Brennavox" banner instead of an error page, with the player still there; once the service is back
the banner leaves and the search's results come, both by themselves. Usage: look_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR (the
service's pid and command line in BRENNAVOX_SERVICE_PID and BRENNAVOX_SERVICE_CMD)"""
import os
import shlex
import signal
import subprocess
import sys
import time
import urllib.request

from webdriver import Window, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]

# Each control of the player by its accessible name (alternatives for the ones that change with state).
CONTROLS = ["Shuffle", "Previous", "Play|Pause", "Next", "Repeat off|Repeat one|Repeat all", "Seek",
            "Like|Unlike", "Add to playlist", "Open source", "Share", "Mute|Unmute", "Volume", "Toggle player"]

COVERED = """
// The player's own controls first: the screen's track rows have Like and Share buttons too.
const player = document.querySelector('[aria-label="Player"]');
const found = [...player.querySelectorAll('button, input'), ...document.querySelectorAll('button, input')];
return arguments[0].filter((name) => {
  const el = found.find((e) => name.split('|').includes(e.getAttribute('aria-label')));
  if (!el) return true;
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) return true;
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  if (x < 0 || y < 0 || x > innerWidth || y > innerHeight) return true;
  const hit = document.elementFromPoint(x, y);
  return !(hit && (hit === el || el.contains(hit)));
});
"""


# Service pictures on screen that are decoded smaller than they are shown (blurred), or at their stored
# size where the service offers a copy for that width.
PICTURES = """
return [...document.images].filter((i) => i.complete && i.naturalWidth && i.width && i.src.includes('/static/'))
  .map((i) => ({ src: i.currentSrc, natural: i.naturalWidth, shown: i.width * devicePixelRatio }))
  .filter((p) => p.natural < p.shown || !p.src.includes('w='));
"""

with Window(port, binary, ["--automation"]) as window:
    window.sign_in_once("listener@brennavox.local", "Listener-demo-2026!")

    # The listening home's covers come as copies of the width they are shown at, sharp.
    window.go("app://app/enjoyer")
    window.resize(1280, 800)
    wait("the home's covers", lambda: window.js(
        "return document.querySelectorAll('.card img').length > 5 && [...document.querySelectorAll('.card img')]"
        ".slice(0, 5).every((i) => i.complete && i.naturalWidth)"))
    time.sleep(1)
    window.screenshot(f"{shots}/look-home-1280x800.png")
    wrong = window.js(PICTURES)
    assert not wrong, f"pictures blurred or not scaled on the listening home: {wrong}"

    window.go("app://app/enjoyer/albums/al01")
    wait("the PLAY ALL button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    window.press("PLAY ALL")
    # The button says Pause from the first "play", but stays disabled (a click does nothing) until
    # the track is ready.
    wait("the track playing", lambda: window.js(
        "return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]:enabled')"))
    # Paused half way, so the played and unplayed parts of the seek bar both show.
    window.js("document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]').click()")
    wait("the track paused", lambda: window.js(
        "return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Play\"]')"))
    window.js("""
      const seek = document.querySelector('input[aria-label="Seek"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(seek, '50');
      seek.dispatchEvent(new Event('input', { bubbles: true }));
      seek.dispatchEvent(new Event('change', { bubbles: true }));
    """)
    window.js("document.activeElement && document.activeElement.blur()")

    # A slider's fill is not inherited: in this engine every change of an inherited property restyles
    # a range input's inner track and thumb, and each such restyle keeps memory for the page's life.
    inherited = window.js("""
      const outer = document.createElement('div');
      outer.style.setProperty('--fill', '37%');
      const inner = outer.appendChild(document.createElement('span'));
      document.body.append(outer);
      const seen = getComputedStyle(inner).getPropertyValue('--fill').trim();
      outer.remove();
      return seen;
    """)
    assert inherited != "37%", f"a slider's fill is inherited by what is inside it ({inherited!r})"

    for width, height in ((1280, 800), (800, 600)):
        window.resize(width, height)
        path = f"{shots}/look-player-{width}x{height}.png"
        window.screenshot(path)
        covered = window.js(COVERED, CONTROLS)
        assert not covered, f"at {width}x{height} these player controls are hidden or covered: {covered}"
        print(f"{width}x{height}: every player control visible ({path})")

    # The larger player (cover, album, tags) at the minimum size keeps its controls too.
    window.js("document.querySelector('[aria-label=\"Toggle player\"]').click()")
    wait("the larger player", lambda: window.js("return !!document.querySelector('.player.expanded')"))
    window.screenshot(f"{shots}/look-player-expanded-800x600.png")
    covered = window.js(COVERED, CONTROLS)
    assert not covered, f"the larger player at 800x600 hides or covers: {covered}"
    window.js("document.querySelector('[aria-label=\"Toggle player\"]').click()")

    # The service goes away; a search must not turn the section into an error page.
    pid = int(os.environ["BRENNAVOX_SERVICE_PID"])
    os.kill(pid, signal.SIGTERM)
    wait("the service gone", lambda: subprocess.run(["kill", "-0", str(pid)], capture_output=True).returncode != 0)
    window.js("""
      const box = document.querySelector('input[placeholder="search..."]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, 'Hidden');
      box.dispatchEvent(new Event('input', { bubbles: true }));
    """)
    time.sleep(3)
    text = window.text()
    window.screenshot(f"{shots}/look-offline.png")
    print("page not found shown:", "Page Not Found" in text, "player present:",
          window.js("return !!document.querySelector('[aria-label=\"Player\"]')"))
    assert "Page Not Found" not in text, "a search without the service showed the error page"
    wait("the offline banner", lambda: "Can't reach Brennavox" in window.text())
    assert window.js("return !!document.querySelector('[aria-label=\"Player\"]')"), "the player went away"
    window.screenshot(f"{shots}/look-offline.png")

    log = open(f"{shots}/look-service-restart.log", "wb")
    restarted = subprocess.Popen(shlex.split(os.environ["BRENNAVOX_SERVICE_CMD"]), stdout=log, stderr=log)

    def healthy():
        try:
            return urllib.request.urlopen("http://127.0.0.1:17800/v1/health", timeout=2).status == 200
        except OSError:
            return False

    try:
        wait("the service back", healthy, seconds=120)
        wait("the banner gone by itself", lambda: "Can't reach Brennavox" not in window.text(), seconds=45)
        wait("the failed search made again", lambda: window.js(
            "return [...document.querySelectorAll('[role=row]')].some((r) => r.textContent.includes('Hidden Stars'))"))
        window.screenshot(f"{shots}/look-back-online.png")
        print("the banner left once the service answered again")
    finally:
        restarted.terminate()
        restarted.wait()
        log.close()
