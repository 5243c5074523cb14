#!/usr/bin/env python3
"""CPU of the window's whole process tree (the window and its web, network and media processes, from
/proc/<pid>/stat) against a bare WebKitGTK program (bench/host's bare_webkit with --stay) in the same
X server and sound server, one after the other, each for SECONDS and given per 60 s:

- playing: the window plays an album's first track on repeat, on the album screen and then on the
  listening home; the bare page plays the same file (an address signed for the same listener) from
  one looping audio element with the engine's own controls (and, as figures alone, without them,
  and with only its time in seconds written on the page once a second);
- paused on the listening home: the window with that track paused; a blank bare page;
- landing: the window on the public landing page, signed out, from 3 s after it loaded and then for
  the next SECONDS (at rest, once the engine's overlay scrollbar has faded out); a blank bare page.

Prints one line per row with product / anchor. Figures to read, not a pass/fail.
Run by `bench/listening/in-window.sh cpu`. Usage: cpu.py BINARY WEBDRIVER_PORT BARE_BINARY SECONDS"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "memory"))
from proctree import tree, window_pid  # noqa: E402
from webdriver import Window, service, wait  # noqa: E402

binary, port, bare, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
TICK = os.sysconf("SC_CLK_TCK")
EMAIL, PASSWORD = "listener@brennavox.local", "Listener-demo-2026!"
SETTLE_S = 3


def cpu_seconds(pids):
    """User and system time of these processes and of their children that have ended."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += sum(int(v) for v in fields[11:15])
        except OSError:
            pass
    return total / TICK


def sounding():
    """Whether anything plays into the private sound server: a stream on its sink that is not corked.
    A page the engine does not let play by itself keeps its stream open, corked, and decodes nothing."""
    done = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True)
    return any(line.strip() == "Corked: no" for line in done.stdout.splitlines())


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def per_minute(root, where):
    """CPU seconds of the tree under `root` over the next SECONDS, scaled to 60 s; the share of each
    process (by name) goes to `where`. The tree is read again at the end: a process started in
    between counts from its start."""
    time.sleep(SETTLE_S)
    before = {pid: cpu_seconds([pid]) for pid in tree(root)}
    start = time.monotonic()
    time.sleep(seconds)
    scale = 60 / (time.monotonic() - start)
    total, shares = 0.0, {}
    for pid in tree(root):
        used = (cpu_seconds([pid]) - before.get(pid, 0)) * scale
        total += used
        shares[name(pid)] = shares.get(name(pid), 0) + used
    where.append(" ".join(f"{k} {v:.2f}" for k, v in sorted(shares.items(), key=lambda kv: -kv[1]) if v >= 0.01))
    return total


def playing(window):
    return window.js("return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]:enabled')")


def home(window):
    window.js("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Home')?.click()")
    wait("the listening home", lambda: window.js("return location.pathname") == "/enjoyer")


def window_rows(shares):
    """Each row's CPU of the window, by its key."""
    rows = {}

    def measure(key):
        shares.append(key)
        rows[key] = per_minute(root, shares)

    with Window(port, binary, ["--automation"]) as window:
        window.sign_in_once(EMAIL, PASSWORD)
        window.resize(1280, 800)
        root = window_pid(binary)
        window.go("app://app/enjoyer/albums/al01")
        window.press("PLAY ALL")
        wait("the track playing", lambda: playing(window))
        for _ in range(3):
            if window.js("return !!document.querySelector('[aria-label=\"Player\"] [aria-label=\"Repeat one\"]')"):
                break
            window.js("document.querySelector('[aria-label=\"Player\"] [aria-label^=\"Repeat\"]').click()")
        measure("playing")
        home(window)
        measure("playing-home")
        assert playing(window) and sounding(), "the track stopped while it was measured"
        window.js("document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]').click()")
        wait("the player paused", lambda: not playing(window))
        measure("paused")
        # Without its refresh cookie the page comes back signed out.
        window.clear_cookies()
        window.go("app://app/")
        measure("landing")
        # The engine shows the scroller's overlay scrollbar when the page's content appears and fades
        # it out a few seconds later, painting every frame of the fade: the row above holds it, this
        # one the page at rest.
        measure("landing-rest")
    return rows


def bare_row(page, shares, sound=False):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "index.html"), "w") as f:
            f.write(page)
        proc = subprocess.Popen([bare, root, "--stay"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            used = per_minute(proc.pid, shares)
            assert sounding() == sound, f"the bare page {'does not play' if sound else 'plays'}"
            return used
        finally:
            proc.terminate()
            proc.wait()


login = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})
token = login["signin_data"]["access_token"][0]
first = service("/tracks/albums/al01", token=token)["tracks"][0]["id"]
address = service(f"/webseed/generate_url/{first}", token=token)["signed_url"]

shares = []
product = window_rows(shares)
shares.append("bare pages")
blank = bare_row("<!doctype html><title>blank</title>", shares)
# The engine's own controls: a bare page that shows where the sound is, as the player does.
bare_playing = bare_row(
    f'<!doctype html><title>bare</title><audio src="{address}" controls loop autoplay></audio>', shares, sound=True)
bare_silent_ui = bare_row(
    f'<!doctype html><title>bare</title><audio src="{address}" loop autoplay></audio>', shares, sound=True)
# What a person sees change on the player, and nothing else: a bare page with the time in seconds.
bare_clock = bare_row(
    f'<!doctype html><title>bare</title><audio id="a" src="{address}" loop autoplay></audio><span id="t"></span>'
    "<script>const a = document.getElementById('a'), t = document.getElementById('t');"
    "a.ontimeupdate = () => { const s = Math.floor(a.currentTime);"
    "const text = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;"
    "if (t.textContent !== text) t.textContent = text; };</script>", shares, sound=True)
rows = [
    ("playing, album screen", "playing", bare_playing, "bare page playing the file, engine's controls"),
    ("playing, listening home", "playing-home", bare_playing, "the same"),
    ("paused, listening home", "paused", blank, "blank bare page"),
    ("landing page, signed out", "landing", blank, "blank bare page"),
    ("landing page, at rest", "landing-rest", blank, "blank bare page"),
]
print(f"CPU seconds per 60 s of the whole process tree, {seconds:.0f} s each; ratio = window / bare")
print(f"{'row':28} {'window':>8} {'bare':>8} {'ratio':>7}  anchor")
for row, key, anchor, what in rows:
    # A bare page that used less than one clock tick is counted as one: the ratio is then a floor.
    floor = 60 / seconds / TICK
    ratio = f"{product[key] / anchor:6.2f}×" if anchor else f">{product[key] / floor:5.1f}×"
    print(f"{row:28} {product[key]:7.2f}s {anchor:7.2f}s {ratio}  {what}")
print(f"bare page playing the file without controls: {bare_silent_ui:.2f}s; with its time in seconds "
      f"written once a second: {bare_clock:.2f}s (playing on the listening home / that: "
      f"{product['playing-home'] / bare_clock if bare_clock else float('inf'):.2f}×)")
print("by process: " + " | ".join(shares))
