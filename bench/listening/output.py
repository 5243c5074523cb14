#!/usr/bin/env python3
"""Play latency and the gap between album tracks at the window's sound output: the monitor of the
private sound server's null sink is recorded (e2e/desktop/ear.py) and each action is timed from the
moment it is sent to the page to the first sound after it. The anchor of each row is a bare audio
element made in the same page at the same moment of the machine (the player stopped), given an
address signed for the same track (with a query the service ignores, so it is fetched again):

- PLAY ALL, no rest: the album screen's PLAY ALL → sound; anchor: a cold element, src and play();
- Next, 3 s into a track: the player's Next → sound of the next track; anchor: a cold element;
- album join: the first track sought to 2 s before its end, the silence added at the join: read at
  the sample, less the files' own silence (bench/listening/joins.py, which also times a bare element
  on one media source); anchor: a bare element that switches its src on "ended". A join that was not
  heard within 20 s is left out of the medians and printed as such.

Medians of RUNS runs, product / anchor. Figures to read, not a pass/fail.
Run by `bench/listening/in-window.sh output`. Usage: output.py BINARY WEBDRIVER_PORT RUNS"""
import os
import statistics
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e", "desktop"))
from ear import Ear  # noqa: E402
from webdriver import Window, service, wait  # noqa: E402

sys.path.insert(0, HERE)
from joins import (PLAY_ALL, PLAYER, fresh, heard_join, open_album, own_silence, player_volume,  # noqa: E402
                   playing, stop)

binary, port, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
EMAIL, PASSWORD = "listener@brennavox.local", "Listener-demo-2026!"

# A bare element in the page; `window.__bare` keeps it so the next step can stop it.
BARE_PLAY = """
window.__bare?.pause();
window.__bare = new Audio(arguments[0]);
window.__bare.play();
"""
BARE_JOIN = """
const [first, second, duration] = arguments;
window.__bare?.pause();
const a = (window.__bare = new Audio(first));
a.volume = arguments[3];
a.addEventListener('loadedmetadata', () => { a.currentTime = duration - 2; a.play(); }, { once: true });
a.addEventListener('ended', () => { a.src = second; a.play(); }, { once: true });
"""


def shown(value):
    return "—" if value is None else f"{value:.0f}"


def timed(window, script, *args):
    """The monotonic time just before `script` is sent to the page."""
    t = time.monotonic()
    window.js(script, *args)
    return t


def onset(ear, t, what):
    at = ear.first_onset_after(t, 20)
    assert at is not None, f"{what}: no sound for 20 s"
    return (at - t) * 1000


def join_gap(ear, t, what):
    """The silence added at the join after `t` (the first track sought to 2 s before its end), or
    None when no join was heard."""
    try:
        return heard_join(ear, t, what) - own
    except AssertionError as failure:
        print(f"  {failure}", flush=True)
        return None


def album_playing(window, seconds):
    """The album played from PLAY ALL for `seconds` past its "playing"."""
    open_album(window)
    window.js(PLAY_ALL)
    wait("the player playing", lambda: playing(window))
    time.sleep(seconds)


NEXT = f"{PLAYER}.querySelector('button[aria-label=\"Next\"]').click()"

login = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})
token = login["signin_data"]["access_token"][0]
album = service("/tracks/albums/al01", token=token)["tracks"]
first, second = album[0]["id"], album[1]["id"]
minutes, secs = album[0]["duration"].split(":")
duration = int(minutes) * 60 + int(secs)


def address(track):
    return service(f"/webseed/generate_url/{track}", token=token)["signed_url"]


def saved(track):
    path = os.path.join(scratch, f"{track}.mp3")
    urllib.request.urlretrieve(address(track), path)
    return path


scratch = tempfile.mkdtemp()
files = [saved(first), saved(second)]


rows = {"play": [], "next": [], "join": []}
with Ear() as ear, Window(port, binary, ["--automation"]) as window:
    window.sign_in_once(EMAIL, PASSWORD)
    window.resize(1280, 800)
    # At the player's volume, which the bare elements of the join row are given too.
    volume = player_volume(window)
    own, _, _ = own_silence(files[0], files[1], volume)
    for run in range(runs):
        open_album(window)
        product = onset(ear, timed(window, PLAY_ALL), "PLAY ALL")
        wait("the player playing", lambda: playing(window))
        stop(window)
        anchor = onset(ear, timed(window, BARE_PLAY, fresh(address(first))), "bare element")
        stop(window)
        rows["play"].append((product, anchor))

        album_playing(window, 3)
        product = onset(ear, timed(window, NEXT), "Next")
        stop(window)
        anchor = onset(ear, timed(window, BARE_PLAY, fresh(address(second))), "bare element")
        stop(window)
        rows["next"].append((product, anchor))

        album_playing(window, 0.5)
        window.js(f"""
          const seek = {PLAYER}.querySelector('input[aria-label="Seek"]');
          seek.value = String(100 * (arguments[0] - 2) / arguments[0]);
          seek.dispatchEvent(new Event('input', {{ bubbles: true }}));
          seek.dispatchEvent(new Event('change', {{ bubbles: true }}));""", duration)
        product = join_gap(ear, time.monotonic(), "album join")
        stop(window)
        anchor = join_gap(ear, timed(window, BARE_JOIN, fresh(address(first)), fresh(address(second)), duration,
                                     volume), "bare join")
        stop(window)
        rows["join"].append((product, anchor))
        print(f"run {run + 1}: " + ", ".join(f"{k} {shown(p)}/{shown(a)} ms" for k, v in rows.items() for p, a in v[-1:]),
              flush=True)

labels = {"play": "PLAY ALL -> sound, no rest", "next": "Next, 3 s in -> sound", "join": "album join: silence added"}
print(f"at the sound output, median of {runs} runs; ratio = player / bare element in the same page")
print(f"{'row':30} {'player':>9} {'bare':>9} {'ratio':>7}")
for key, label in labels.items():
    products = [p for p, _ in rows[key] if p is not None]
    anchors = [a for _, a in rows[key] if a is not None]
    product = statistics.median(products) if products else float("nan")
    anchor = statistics.median(anchors) if anchors else float("nan")
    ratio = f"{product / anchor:6.2f}×" if anchor > 0 else "     —"
    print(f"{label:30} {product:7.0f}ms {anchor:7.0f}ms {ratio}")
