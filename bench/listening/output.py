#!/usr/bin/env python3
"""Play latency and the gap between album tracks at the window's sound output: the monitor of the
private sound server's null sink is recorded (e2e/desktop/ear.py) and each action is timed from the
moment it is sent to the page to the first sound after it. The anchor of each row is a bare audio
element made in the same page right after (the player stopped), given an address signed for the same
track (with a query the service ignores, so it is fetched again): `src` and `play()`, started the way
the row's action was sent (a mouse click on a button the bench puts on the page, or a script).

The rows (ROW names, all of them by default):
- playall-script: the album screen's PLAY ALL clicked by a script (no pointer) on a fresh screen;
- restored: the same with the album's first track put back by the player from the last visit (as
  after the window starts again): loaded and paused at where it was;
- playall, row, card, next, previous, explorer: a mouse click with no rest (the pointer arrives and
  clicks) and, as `…-rest`, after the pointer rested 400 ms on the target first: PLAY ALL, the first
  row's Play, the first collection card's Play on the listening home, the player's Next 3 s into the
  first track, its Previous 1 s into the second track, and the first row's Play on the album screen
  right after a visit to the explorer (a match of the voting session loaded and a sample played, the
  first track put back by the player on the return);
Every screen but those two opens with the player's state of the last visit forgotten: nothing is
loaded before the action.
- key-next, key-previous: the host's media keys (playerctl next / previous, as above);
- join: the first track sought to 2 s before its end, the silence between its last sound and the next
  track's first (the files' own included); anchor: a bare element that switches its src on "ended".

Medians of RUNS runs, product / anchor. Figures to read, not a pass/fail.
Run by `bench/listening/in-window.sh output`. Usage: output.py BINARY WEBDRIVER_PORT RUNS [ROW...]"""
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e", "desktop"))
from ear import Ear  # noqa: E402
from webdriver import Window, service, wait  # noqa: E402

binary, port, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
EMAIL, PASSWORD = "listener@brennavox.local", "Listener-demo-2026!"
PLAYER = "document.querySelector('[aria-label=\"Player\"]')"
REST_MS = 400

# A bare element in the page; `window.__bare` keeps it so the next step can stop it. It plays at the
# player's volume: the tracks fade in from silence, so a quieter start crosses the ear's threshold
# later (half the volume: about 40 ms later).
VOLUME = "Number(document.querySelector('input[aria-label=\"Volume\"]')?.value ?? 100) / 100"
BARE_PLAY = f"""
window.__bare?.pause();
window.__bare = new Audio(arguments[0]);
window.__bare.volume = {VOLUME};
window.__bare.play();
"""
# The same, started by a mouse click on a button of the bench's own (the product's rows are clicks).
BARE_BUTTON = f"""
document.getElementById('bench-bare')?.remove();
const b = document.createElement('button');
b.id = 'bench-bare';
b.textContent = 'bare';
b.style.cssText = 'position:fixed;left:8px;top:40%;z-index:99999;width:60px;height:30px';
const volume = {VOLUME};
b.addEventListener('click', () => {{
  window.__bare?.pause();
  window.__bare = new Audio(arguments[0]);
  window.__bare.volume = volume;
  window.__bare.play();
  b.remove();
}});
document.body.append(b);
"""
BARE_JOIN = f"""
const [first, second, duration] = arguments;
window.__bare?.pause();
const a = (window.__bare = new Audio(first));
a.volume = {VOLUME};
a.addEventListener('loadedmetadata', () => {{ a.currentTime = duration - 2; a.play(); }}, {{ once: true }});
a.addEventListener('ended', () => {{ a.src = second; a.play(); }}, {{ once: true }});
"""
# An in-app link, so that a visit elsewhere ends without a page load (as the sidebar's links do).
GO_IN_APP = """
const a = document.createElement('a');
a.href = arguments[0];
(document.querySelector('body > div') ?? document.body).append(a);
a.click();
a.remove();
"""
PLAY_ALL_BUTTON = "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"
PLAY_ALL = f"{PLAY_ALL_BUTTON}.click()"


def fresh(address):
    return f"{address}&bench={random.randrange(1 << 30)}"


def playing(window):
    return window.js(f"return !!{PLAYER}?.querySelector('button[aria-label=\"Pause\"]:enabled')")


def stop(window):
    window.js(f"{PLAYER}?.querySelector('button[aria-label=\"Pause\"]')?.click(); window.__bare?.pause();")
    time.sleep(1.0)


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
    """The silence of the join after `t`, the first track having been sought to 2 s before its end:
    from the last sound of that track to the first of the next (which fades in from silence). The
    next 10 ms of silence from 1.5 s after the sound resumed is taken for the join."""
    start = ear.first_onset_after(t, 20)
    assert start is not None, f"{what}: no sound for 20 s"
    after = ear.first_onset_after(start + 1.5, 20, quiet=0.01)
    assert after is not None, f"{what}: nothing came after the first track's end"
    last = ear.last_sound_before(after - 0.005)
    return (after - last) * 1000


def click_at(window, find, rest):
    """Moves the mouse onto the element `find` (a script returning it) and clicks it: at once, or
    after resting REST_MS on it. Returns the monotonic time just before the click is sent."""
    x, y = wait("the target on screen", lambda: window.js(f"""
      const el = {find};
      if (!el) return null;
      el.scrollIntoView({{ block: 'nearest', inline: 'nearest' }});
      const r = el.getBoundingClientRect();
      return r.width && r.height ? [r.left + r.width / 2, r.top + r.height / 2] : null;"""))
    if rest:
        # Not released: a release puts the pointer back where WebDriver's sequences begin.
        window.pointer(("move", x, y, 0), ("pause", REST_MS), release=False)
        t = time.monotonic()
        window.pointer(("down",), ("up",))
    else:
        # From somewhere else on the page, as a hand arrives.
        window.pointer(("move", 4, 4, 0))
        t = time.monotonic()
        window.pointer(("move", x, y, 0), ("down",), ("up",))
    return t


def bare_click(window, track):
    """The anchor of a mouse row: the bench's button clicked at once (nothing of the page's is warmed
    by a rest on it)."""
    window.js(BARE_BUTTON, fresh(address(track)))
    return click_at(window, "document.getElementById('bench-bare')", False)


FORGET_PLAYER = ("Object.keys(localStorage).filter((k) => k.startsWith('bvx_player_state'))"
                 ".forEach((k) => localStorage.removeItem(k))")


def open_album(window, remembered=False):
    """A fresh album screen, given a moment to settle after its load, as a person reads it first; the
    player's state of the last visit forgotten first unless `remembered` (the player then puts its
    last track back, loaded and paused)."""
    if not remembered:
        window.js(FORGET_PLAYER)
    window.go("app://app/enjoyer/albums/al01")
    wait("the album's rows", lambda: window.js(
        f"return !!{PLAY_ALL_BUTTON} && document.querySelectorAll('.list .row').length > 1"))
    time.sleep(1.5)


def album_playing(window, seconds, row=0):
    """The album played from its row `row` for `seconds` past its "playing"."""
    open_album(window)
    window.js("document.querySelectorAll('.list .row')[arguments[0]].click()", row)
    wait("the player playing", lambda: playing(window))
    time.sleep(seconds)


def playerctl(*args):
    t = time.monotonic()
    subprocess.run(["playerctl", "-p", "brennavox", *args], check=True, timeout=15)
    return t


FIRST_ROW = "document.querySelectorAll('.list .row')[0]?.querySelector('.num')"
FIRST_CARD = "document.querySelector('.card button.play')"
NEXT_BUTTON = f"{PLAYER}?.querySelector('button[aria-label=\"Next\"]:enabled')"
PREVIOUS_BUTTON = f"{PLAYER}?.querySelector('button[aria-label=\"Previous\"]:enabled')"

login = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})
token = login["signin_data"]["access_token"][0]
album = service("/tracks/albums/al01", token=token)["tracks"]
first, second = album[0]["id"], album[1]["id"]
minutes, secs = album[0]["duration"].split(":")
duration = int(minutes) * 60 + int(secs)


def address(track):
    return service(f"/webseed/generate_url/{track}", token=token)["signed_url"]


def home_card_first_track(window):
    """The first track of the collection of the home's first card (the anchor plays the same)."""
    card = window.js(f"return {FIRST_CARD}?.closest('.card')?.querySelector('a')?.getAttribute('href')")
    collection = card.rsplit("/", 1)[-1]
    return service(f"/tracks/collection/{collection}", token=token)["tracks"][0]["id"]


def visit_explorer(window):
    """The album's first track played for a moment (the player then puts it back on the return), the
    voting session opened and a sample of its first match played for a moment."""
    album_playing(window, 0.5)
    stop(window)
    window.go("app://app/explorer")
    wait("the tag choice or the session", lambda: window.js(
        "return [...document.querySelectorAll('button')].some((b) => ['Start voting', 'ALL TAGS']"
        ".includes(b.textContent.trim()))"), seconds=60)
    window.js("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Start voting')?.click()")
    sample = ("[...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === arguments[0]"
              " || b.textContent.trim() === arguments[0])")
    wait("sample 1 loaded", lambda: window.js(f"return !!{sample}", "Play sample 1"), seconds=60)
    window.js(f"{sample}.click()", "Play sample 1")
    wait("sample 1 playing", lambda: window.js(f"return !!{sample}", "Pause sample 1"))
    time.sleep(1.5)
    window.js(f"{sample}?.click()", "Pause sample 1")
    time.sleep(0.5)
    window.js(GO_IN_APP, "/enjoyer/albums/al01")
    wait("the album's rows", lambda: window.js(
        f"return location.pathname.endsWith('/al01') && document.querySelectorAll('.list .row').length > 1"))
    time.sleep(1.5)


def restored(window, ear):
    """PLAY ALL on an album screen opened with its first track put back by the player."""
    album_playing(window, 0.5)
    stop(window)
    return playall_script(window, ear, remembered=True)


def playall_script(window, ear, remembered=False):
    open_album(window, remembered)
    product = onset(ear, timed(window, PLAY_ALL), "PLAY ALL")
    wait("the player playing", lambda: playing(window))
    stop(window)
    anchor = onset(ear, timed(window, BARE_PLAY, fresh(address(first))), "bare element")
    return product, anchor


def clicked(prepare, target, track, rest):
    """A row of a mouse click on `target` once `prepare` has set the screen up."""
    def row(window, ear):
        prepare(window)
        what = track(window) if callable(track) else track
        product = onset(ear, click_at(window, target, rest), "the click")
        wait("the player playing", lambda: playing(window))
        stop(window)
        anchor = onset(ear, bare_click(window, what), "bare element")
        return product, anchor
    return row


def open_home(window):
    window.js(FORGET_PLAYER)
    window.go("app://app/enjoyer")
    wait("the home's cards", lambda: window.js(f"return !!{FIRST_CARD}"))
    time.sleep(1.5)


def on_key(args, prepare, track):
    def row(window, ear):
        prepare(window)
        product = onset(ear, playerctl(*args), " ".join(args))
        stop(window)
        anchor = onset(ear, timed(window, BARE_PLAY, fresh(address(track))), "bare element")
        return product, anchor
    return row


def join(window, ear):
    album_playing(window, 0.5)
    window.js(f"""
      const seek = {PLAYER}.querySelector('input[aria-label="Seek"]');
      seek.value = String(100 * (arguments[0] - 2) / arguments[0]);
      seek.dispatchEvent(new Event('input', {{ bubbles: true }}));
      seek.dispatchEvent(new Event('change', {{ bubbles: true }}));""", duration)
    product = join_gap(ear, time.monotonic(), "album join")
    stop(window)
    anchor = join_gap(ear, timed(window, BARE_JOIN, fresh(address(first)), fresh(address(second)), duration),
                      "bare join")
    return product, anchor


ROWS = {"playall-script": ("PLAY ALL, script", playall_script),
        "restored": ("PLAY ALL, its track put back, script", restored)}
for rest in (False, True):
    tail, words = ("-rest", ", 400 ms rest") if rest else ("", ", no rest")
    ROWS[f"playall{tail}"] = ("PLAY ALL" + words, clicked(open_album, PLAY_ALL_BUTTON, first, rest))
    ROWS[f"row{tail}"] = ("first row's Play" + words, clicked(open_album, FIRST_ROW, first, rest))
    ROWS[f"card{tail}"] = ("home card's Play" + words, clicked(open_home, FIRST_CARD, home_card_first_track, rest))
    ROWS[f"next{tail}"] = ("Next, 3 s in" + words, clicked(lambda w: album_playing(w, 3), NEXT_BUTTON, second, rest))
    ROWS[f"previous{tail}"] = ("Previous, 1 s in" + words,
                               clicked(lambda w: album_playing(w, 1, 1), PREVIOUS_BUTTON, first, rest))
    ROWS[f"explorer{tail}"] = ("row after the explorer" + words, clicked(visit_explorer, FIRST_ROW, first, rest))
ROWS["key-next"] = ("media key Next, 3 s in", on_key(["next"], lambda w: album_playing(w, 3), second))
ROWS["key-previous"] = ("media key Previous, 1 s in", on_key(["previous"], lambda w: album_playing(w, 1, 1), first))
ROWS["join"] = ("album join: silence", join)

chosen = sys.argv[4:] or list(ROWS)
unknown = [name for name in chosen if name not in ROWS]
if unknown:
    sys.exit(f"unknown rows: {', '.join(unknown)} (known: {', '.join(ROWS)})")
results = {name: [] for name in chosen}
with Ear() as ear, Window(port, binary, ["--automation"]) as window:
    window.sign_in_once(EMAIL, PASSWORD)
    window.resize(1280, 800)
    # The first start after the window opens is slow whatever starts it (the media pipeline's first
    # start): one play that counts for no row.
    album_playing(window, 0.5)
    stop(window)
    for run in range(runs):
        for name in chosen:
            try:
                product, anchor = ROWS[name][1](window, ear)
            except AssertionError as failure:
                # One row that heard nothing (the bare join now and then) leaves the others standing.
                print(f"run {run + 1}: {name} not measured: {failure}", flush=True)
                stop(window)
                continue
            stop(window)
            results[name].append((product, anchor))
            print(f"run {run + 1}: {name} {product:.0f}/{anchor:.0f} ms", flush=True)

print(f"at the sound output, median of up to {runs} runs; ratio = player / bare element in the same page")
print(f"{'row':40} {'player':>9} {'bare':>9} {'ratio':>7}  per run")
for name in chosen:
    pairs = results[name]
    if not pairs:
        print(f"{ROWS[name][0]:40} not measured")
        continue
    product = statistics.median(p for p, _ in pairs)
    anchor = statistics.median(a for _, a in pairs)
    ratio = f"{product / anchor:6.2f}×" if anchor > 0 else "     —"
    each = " ".join(f"{p / a:.2f}" if a > 0 else "—" for p, a in pairs)
    print(f"{ROWS[name][0]:40} {product:7.0f}ms {anchor:7.0f}ms {ratio}  {each}")
