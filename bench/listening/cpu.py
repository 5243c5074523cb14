#!/usr/bin/env python3
"""CPU of the window's whole process tree (the window and its web, network and media processes, from
/proc/<pid>/stat) against a bare WebKitGTK program (bench/host's bare_webkit with --stay) in the same
X server and sound server, one after the other, each for SECONDS and given per 60 s:

- playing: the window plays an album's first track on repeat on the album screen; the bare page
  plays the same file (an address signed for the same listener) from one looping audio element;
- paused on the listening home: the window with that track paused; a blank bare page;
- landing: the window on the public landing page, signed out; a blank bare page.

Prints one line per row with product / anchor. Figures to read, not a pass/fail.
Usage: cpu.py BINARY WEBDRIVER_PORT BARE_BINARY SECONDS"""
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


def per_minute(root):
    """CPU seconds of the tree under `root` over the next SECONDS, scaled to 60 s. The tree is read
    again at the end: a process started in between counts from its start."""
    time.sleep(SETTLE_S)
    before_pids = tree(root)
    before = {pid: cpu_seconds([pid]) for pid in before_pids}
    start = time.monotonic()
    time.sleep(seconds)
    spent = time.monotonic() - start
    used = sum(cpu_seconds([pid]) - before.get(pid, 0) for pid in tree(root))
    return used * 60 / spent


def playing(window):
    return window.js("return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]:enabled')")


def window_rows():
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
        rows = {"playing": per_minute(root)}
        assert playing(window), "the track stopped while it was measured"
        window.js("document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]').click()")
        wait("the player paused", lambda: not playing(window))
        window.js("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Home')?.click()")
        wait("the listening home", lambda: window.js("return location.pathname") == "/enjoyer")
        rows["paused"] = per_minute(root)
        # Without its refresh cookie the page comes back signed out.
        window.clear_cookies()
        window.go("app://app/")
        rows["landing"] = per_minute(root)
        return rows


def bare_row(page):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "index.html"), "w") as f:
            f.write(page)
        proc = subprocess.Popen([bare, root, "--stay"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return per_minute(proc.pid)
        finally:
            proc.terminate()
            proc.wait()


login = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})
token = login["signin_data"]["access_token"][0]
first = service("/tracks/albums/al01", token=token)["tracks"][0]["id"]
address = service(f"/webseed/generate_url/{first}", token=token)["signed_url"]

product = window_rows()
blank = bare_row("<!doctype html><title>blank</title>")
anchor = {
    "playing": bare_row(f'<!doctype html><title>bare</title><audio src="{address}" loop autoplay></audio>'),
    "paused": blank,
    "landing": blank,
}
labels = {
    "playing": ("playing, album screen", "bare page playing the file"),
    "paused": ("paused, listening home", "blank bare page"),
    "landing": ("landing page, signed out", "blank bare page"),
}
print(f"CPU seconds per 60 s of the whole process tree, {seconds:.0f} s each; ratio = window / bare")
print(f"{'row':28} {'window':>8} {'bare':>8} {'ratio':>7}  anchor")
for key, (row, what) in labels.items():
    ratio = product[key] / anchor[key] if anchor[key] else float("inf")
    print(f"{row:28} {product[key]:7.2f}s {anchor[key]:7.2f}s {ratio:6.2f}×  {what}")
