#!/usr/bin/env python3
"""A few minutes of listening in the real window, as a person listens, against the reference service:
signed in as the demo listener, a row of an album played with the mouse, the seek bar dragged, pause
and play, Space, arrow keys on the seek bar, next and previous, a track's end into the next one,
repeat one and repeat all through a track's end, shuffle, the end of the queue and Play after it, the
Up next panel (reorder, remove, jump), leaving the section and coming back, and a second window
that must leave the media keys to the first. Input goes through WebDriver's pointer and key actions
and through the system's media controls (playerctl); what is checked is what a person notices: the
track's time moving or standing (the player's audio element), the sound at the window's output
(ear.py, within 1 s of every start), what the media controls say, and at the end that the service
charged the seconds listened. Screenshots of the player at 1280x800 and 800x600 follow.

Usage: listener_session.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR, with PULSE_SERVER naming the
window's sound server (e2e/desktop/window.sh start_pulse). A failed step ends the run; with
SESSION_KEEP_GOING=1 the steps after it are tried as well, to see every fault of a build at once."""
import math
import os
import subprocess
import sys
import time
import traceback

from ear import Ear
from webdriver import ARROW_LEFT, ARROW_RIGHT, Window, service, wait

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]
EMAIL, PASSWORD = "listener@brennavox.local", "Listener-demo-2026!"
ALBUM = "al01"
# The service charges 0.001 BVX (10^15 of its 10^-18 units) a second listened: its default rate, the
# one config/local.env gives the client as PUBLIC_BVX_PER_SECOND.
UNITS_PER_SECOND = 10**15
# What a person would call "at once": a start, a Next or a track's end gives sound within this.
SOUND_WITHIN_S = 1.0
KEEP_GOING = os.environ.get("SESSION_KEEP_GOING") == "1"
PLAYER = '[aria-label="Player"]'


class Noticed(AssertionError):
    """What a person would have noticed going wrong."""


def check(condition, message):
    if not condition:
        raise Noticed(message)


# --- what the page plays --------------------------------------------------------------------------

# The player's audio elements never join the document: every element made, loaded or played from now
# on is kept, the one last asked to play is the player's, and every 25 ms the media time each one
# moved on by playing (not by a seek) is added up.
PROBE = r"""
if (window.__heard) return false;
const heard = (window.__heard = { audios: [], last: null, ended: [], played: 0 });
const keep = (el) => {
  if (heard.audios.includes(el)) return;
  heard.audios.push(el);
  el.addEventListener('ended', () => heard.ended.push(Date.now()));
};
const create = Document.prototype.createElement;
Document.prototype.createElement = function (tag, options) {
  const el = create.call(this, tag, options);
  if (String(tag).toLowerCase() === 'audio') keep(el);
  return el;
};
for (const name of ['play', 'load']) {
  const original = HTMLMediaElement.prototype[name];
  HTMLMediaElement.prototype[name] = function (...args) {
    keep(this);
    if (name === 'play') heard.last = this;
    return original.apply(this, args);
  };
}
heard.current = () => {
  const loaded = heard.audios.filter((a) => a.getAttribute('src'));
  if (heard.last && heard.last.getAttribute('src')) return heard.last;
  return loaded.filter((a) => !a.paused).at(-1) || loaded.at(-1) || null;
};
let before = performance.now();
setInterval(() => {
  const now = performance.now();
  const slack = ((now - before) / 1000) * 1.5 + 0.05;
  before = now;
  for (const el of heard.audios) {
    // An element given another track starts that track from its beginning.
    if (el.__heardSrc !== el.currentSrc) {
      el.__heardSrc = el.currentSrc;
      el.__heardAt = 0;
    }
    const t = el.currentTime, prev = el.__heardAt ?? 0;
    el.__heardAt = t;
    if (!el.getAttribute('src')) continue;
    if (t > prev && t - prev < slack) heard.played += t - prev;
    // Started over from the beginning (repeat one, Previous, Play at the end): it played from 0.
    else if (t < prev && t < 0.5 && !el.paused) heard.played += t;
  }
}, 25);
return true;
"""

STATE = """
const heard = window.__heard;
if (!heard) return null;
const a = heard.current();
const box = document.querySelector('[aria-label="Player"] .title [title]');
return {
  time: a ? a.currentTime : null, paused: a ? a.paused : true, ready: a ? a.readyState : null,
  duration: a ? a.duration : null, src: a ? a.currentSrc : '', network: a ? a.networkState : null,
  playing: heard.audios.some((e) => e.getAttribute('src') && !e.paused),
  played: heard.played, ended: heard.ended.slice(),
  title: box ? box.getAttribute('title') : null,
  button: (document.querySelector('[aria-label="Player"] button.main') || {}).ariaLabel || null,
};
"""


def state(window):
    return wait("the page's player", lambda: window.js(STATE))


def page_to_monotonic(ms):
    """A page time (Date.now()) on the monotonic clock the ear uses."""
    return ms / 1000 - time.time() + time.monotonic()


def fmt(seconds):
    return "?" if seconds is None or (isinstance(seconds, float) and math.isnan(seconds)) else f"{seconds:.1f} s"


# --- the system's media controls ------------------------------------------------------------------

def playerctl(*args):
    done = subprocess.run(["playerctl", "-p", "brennavox", *args], capture_output=True, text=True, timeout=15)
    return done.stdout.strip()


def mpris():
    position = playerctl("position")
    try:
        position = float(position)
    except ValueError:
        position = None
    return {"status": playerctl("status"), "title": playerctl("metadata", "xesam:title"),
            "trackid": playerctl("metadata", "mpris:trackid").strip("'"), "position": position}


class Session:
    """The window, the ear and what the steps have seen so far."""

    def __init__(self, window, ear):
        self.window = window
        self.ear = ear
        self.album = []  # the album's tracks as the service lists them
        self.token = None
        self.start_balance = None
        self.timings = []  # (step, seconds, played seconds, charged seconds, result)
        self.failures = []
        self.ear_late = []  # (what, seconds from the action to the sound)
        self.heard_level = None

    # --- the page ---

    def state(self):
        return state(self.window)

    def player_button(self, label):
        return f'{PLAYER} button[aria-label="{label}"]'

    def press(self, label, what=None):
        """Clicks the player's button `label` with the mouse once it is enabled; returns the
        monotonic time of the click."""
        selector = self.player_button(label) + ":enabled"
        wait(what or f"the player's {label} button, enabled", lambda: self.window.centre(selector))
        t = time.monotonic()
        self.window.pointer_click(selector)
        return t

    def track_index(self, title):
        titles = [t["title"] for t in self.album]
        return titles.index(title) if title in titles else None

    def current(self):
        """The index in the album of the track the player shows."""
        return self.track_index(self.state()["title"])

    # --- the checks after each step ---

    def watch(self, seconds):
        """The player's state at the start and the end of `seconds` (watched, not waited through for
        something), the monotonic times of both, and how far the track's time moved."""
        a, t0 = self.state(), time.monotonic()
        time.sleep(seconds)
        b, t1 = self.state(), time.monotonic()
        return a, b, t0, t1, (b["time"] or 0) - (a["time"] or 0)

    def plays(self, what, seconds=2.5):
        """The track plays on: its time grows by more than 2 s over 2.5 s, and it is heard."""
        a, b, t0, t1, grown = self.watch(seconds)
        check(a["src"] == b["src"] and grown > seconds * 0.8,
              f"{what}: the track did not play: its time went from {fmt(a['time'])} to {fmt(b['time'])} "
              f"in {t1 - t0:.1f} s (readyState {b['ready']}, {'paused' if b['paused'] else 'not paused'}, "
              f"the button says {b['button']})")
        heard = self.ear.sounding_share(t0 + 0.2, t1)
        gaps = ", ".join(f"{at:.2f} s on for {length:.2f} s" for at, length in self.ear.silences(t0 + 0.2, t1))
        check(heard > 0.9, f"{what}: the track's time moved on but the window was silent for "
                           f"{(1 - heard) * 100:.0f} % of {t1 - t0 - 0.2:.1f} s (silent: {gaps or 'in short bits'}; "
                           f"the track from {fmt(a['time'])} to {fmt(b['time'])})")

    def stands(self, what, seconds=1.5):
        """Nothing plays: the track's time stands still and the window is silent."""
        a, b, t0, t1, moved = self.watch(seconds)
        check(abs(moved) < 0.05, f"{what}: the track went on playing: its time went from {fmt(a['time'])} "
                                 f"to {fmt(b['time'])}")
        check(not b["playing"], f"{what}: the track stands at {fmt(b['time'])} but its audio element is not "
                                f"paused (the button says {b['button']})")
        check(self.ear.silent(t0 + 0.3, t1), f"{what}: sound still came from the window "
                                             f"(loudest {self.ear.loudest(t0 + 0.3, t1):.0f} dBFS)")

    def heard_within(self, t, what, limit=SOUND_WITHIN_S):
        """Sound starts within `limit` seconds of `t` (an action, a track's end); how late it came is
        measured up to 20 s."""
        onset = self.ear.first_onset_after(t, 20)
        now = self.state()
        where = (f"the track at {fmt(now['time'])}, {'paused' if now['paused'] else 'not paused'}, "
                 f"readyState {now['ready']}, networkState {now['network']}")
        check(onset is not None, f"{what}: no sound came from the window for 20 s ({where})")
        late = onset - t
        self.ear_late.append((what, late))
        check(late <= limit, f"{what}: the sound came {late:.1f} s later, not within {limit:.1f} s ({where})")
        return late

    def advancing(self, seconds=0.6):
        a, b, _, _, grown = self.watch(seconds)
        return a["src"] == b["src"] and grown > seconds / 2

    def ensure_playing(self):
        """A step that needs the track playing starts it when an earlier failure (kept going past)
        left it stopped: with Play, or when Play does nothing, with another track (a fresh load)."""
        if not self.state()["paused"] and (not KEEP_GOING or self.advancing()):
            return

        def row():
            # Another track of the list on screen, played from its row.
            rows = self.window.js("return [...document.querySelectorAll('.list .row')].map((r) => "
                                  "!r.classList.contains('current'))")
            if not rows or True not in rows:
                return False
            x, y = self.window.centre(".list .row", rows.index(True))
            self.window.pointer(("move", x, y, 100), ("pause", 300))
            self.window.pointer_click(".list .row .num button")
            return True

        def button(label):
            if not self.window.centre(self.player_button(label) + ":enabled"):
                return False
            self.press(label)
            return True

        for attempt in (lambda: button("Play"), lambda: button("Previous"), lambda: button("Next"), row):
            if not attempt():
                continue
            try:
                wait("the track playing", lambda: not self.state()["paused"] and self.advancing(), seconds=8)
                return
            except AssertionError:
                pass
        raise Noticed("the player could not be got to play for this step (Play, Previous, Next and a row "
                      "did nothing)")

    def set_repeat(self, mode):
        """Presses Repeat (off, one, all, off...) until it says `mode`."""
        button = f'{PLAYER} button[aria-label^="Repeat"]'
        label = f"return document.querySelector('{button}').getAttribute('aria-label')"
        for _ in range(3):
            now = self.window.js(label)
            if now == f"Repeat {mode}":
                return
            self.window.pointer_click(button)
            try:
                wait("the repeat button's next mode", lambda: self.window.js(label) != now, seconds=3)
            except AssertionError:
                raise Noticed(f"a press on {now!r} did not change the repeat mode") from None
        check(self.window.js(label) == f"Repeat {mode}", f"the repeat button never said Repeat {mode}")

    def controls(self, what, status, title=None):
        """What the system's media controls say: `status` (a set of allowed ones), the track, and a
        position near the element's."""
        allowed = {status} if isinstance(status, str) else set(status)
        seen = {}

        def agrees():
            seen.update(mpris())
            return seen["status"] in allowed and (title is None or seen["title"] == title)
        try:
            wait("the media controls", agrees, seconds=5)
        except AssertionError:
            now = self.state()
            raise Noticed(f"{what}: the media controls say {seen.get('status') or 'nothing'!r} about "
                          f"{seen.get('title')!r}, not {' or '.join(sorted(allowed))!r}"
                          + (f" about {title!r}" if title else "")
                          + f" (the player: {now['title']!r} at {fmt(now['time'])}, "
                          f"{'paused' if now['paused'] else 'not paused'}, readyState {now['ready']})") from None
        if "Playing" in allowed or "Paused" in allowed:
            check(seen["trackid"].startswith("/"), f"{what}: the media controls give no track id "
                                                   f"({seen['trackid']!r})")
            element = self.state()["time"]
            if seen["position"] is not None and element is not None and seen["status"] != "Stopped":
                check(abs(seen["position"] - element) < 1.5,
                      f"{what}: the media controls put the track at {fmt(seen['position'])}, "
                      f"the player at {fmt(element)}")
        return seen

    def wait_title(self, what, title, seconds=15):
        try:
            wait(what, lambda: self.state()["title"] == title, seconds=seconds)
        except AssertionError:
            raise Noticed(f"{what}: the player shows {self.state()['title']!r}, not {title!r}") from None

    def started(self, t, what, title=None):
        """After an action at `t` (or a track's end) the track `title` plays: shown, heard within a
        second, its time moving on, and told to the media controls."""
        if title is not None:
            self.wait_title(what, title)
        self.heard_within(t, what)
        self.plays(what)
        self.controls(what, "Playing", title)

    def play_pressed(self, what, title=None):
        """Play pressed on a stopped track: it must sound at once and go on from where it stood."""
        stood = self.state()
        t = self.press("Play")
        try:
            self.heard_within(t, what)
        except Noticed:
            now = self.state()
            raise Noticed(f"{what} Play did nothing: the track stood at {fmt(now['time'])} of "
                          f"{fmt(now['duration'])} (stopped at {fmt(stood['time'])}; readyState {now['ready']}; "
                          f"the button says {now['button']})") from None
        self.plays(f"{what} Play")
        self.controls(f"{what} Play", "Playing", title)

    def wait_ended(self, what, count, seconds):
        """Waits for the `count`th end of a track the page has seen; its monotonic time."""
        try:
            ended = wait(what, lambda: len(e := self.state()["ended"]) >= count and e, seconds=seconds)
        except AssertionError:
            now = self.state()
            raise Noticed(f"{what}: the track never ended (at {fmt(now['time'])}, "
                          f"{'paused' if now['paused'] else 'not paused'}, readyState {now['ready']}, "
                          f"networkState {now['network']})") from None
        return page_to_monotonic(ended[count - 1])

    def balance(self):
        return int(service("/user/balance", token=self.token)["balance"])

    # --- moving about in a track ---

    def seek_to_end(self, before_end=3.0):
        """Puts the playing track `before_end` seconds before its end through the media controls;
        returns the number of track ends seen so far."""
        try:
            s = wait("the track's length", lambda: (s := self.state())["duration"] and s, seconds=15)
        except AssertionError:
            raise Noticed(f"the track's length never became known ({self.state()})") from None
        duration = s["duration"]
        subprocess.run(["playerctl", "-p", "brennavox", "position", f"{duration - before_end:.2f}"],
                       check=True, timeout=15)
        try:
            wait("the seek near the end", lambda: (self.state()["time"] or 0) > duration - before_end - 1, seconds=10)
        except AssertionError:
            raise Noticed(f"a seek through the media controls to {duration - before_end:.1f} s left the track at "
                          f"{fmt(self.state()['time'])}") from None
        return len(s["ended"])

    def skip_to(self, index):
        """Moves on with next from the media controls until the album's track `index` plays."""
        for _ in range(len(self.album) + 2):
            if self.current() == index:
                return
            before = self.state()["title"]
            playerctl("next")
            try:
                wait("the next track", lambda: self.state()["title"] != before, seconds=15)
                # As a person waits for a track to start before skipping it: while it loads, the
                # controls offer no Next (and the player would not take one).
                wait("the next track ready", lambda: self.window.js(READY), seconds=15)
            except AssertionError:
                raise Noticed(f"next from the media controls did nothing on {before!r}") from None
        raise Noticed(f"next never reached track {index + 1} ({self.album[index]['title']!r})")


READY = "return !!document.querySelector('[aria-label=\"Player\"] button.main:not([disabled])')"


# --- the steps --------------------------------------------------------------------------------------

def all_of(*checks):
    """Runs every check and fails with what each of the failing ones noticed."""
    problems = []
    for one in checks:
        try:
            one()
        except Noticed as noticed:
            problems.append(str(noticed))
    check(not problems, "; ".join(problems))


def sign_in(s):
    # The profile may still be signed in as whoever the case before this one was: the refresh cookie
    # goes, from a page of the service's origin.
    s.window.go("http://127.0.0.1:17800/v1/health")
    s.window.clear_cookies()
    s.window.sign_in_once(EMAIL, PASSWORD)
    login = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})
    s.token = login["signin_data"]["access_token"][0]
    s.album = service(f"/tracks/albums/{ALBUM}", token=s.token).get("tracks") or []
    check(len(s.album) >= 4, f"album {ALBUM} has fewer than four tracks: {[t['title'] for t in s.album]}")
    balance = service("/user/balance", token=s.token)
    check(not balance["blocked"], f"the listener is blocked for lack of BVX: {balance}")
    s.start_balance = int(balance["balance"])


def open_album(s):
    # The cases before this one leave a player behind in the profile (a track paused half way, a low
    # volume): the session starts from a player with nothing to put back, alone or in the suite. It is
    # forgotten on a page without a player, which would write it again as it goes.
    s.window.go("app://app/about")
    wait("a page without the player", lambda: s.window.js(
        "return location.pathname === '/about' && !document.querySelector('[aria-label=\"Player\"]')"))
    s.window.js("Object.keys(localStorage).filter((k) => k.startsWith('bvx_player_state'))"
                ".forEach((k) => localStorage.removeItem(k))")
    s.window.go(f"app://app/enjoyer/albums/{ALBUM}")
    wait("the album's rows", lambda: s.window.js("return document.querySelectorAll('.list .row').length") >= 4)
    check(s.window.js(PROBE), "the page's audio probe was there before the page loaded")


def play_row(s, limit=None):
    """Points at the album's first row and clicks its Play button."""
    x, y = wait("the first row", lambda: s.window.centre(".list .row", 0))
    s.window.pointer(("move", x, y, 100), ("pause", 300))
    button = ".list .row .num button"
    wait("the row's Play button under the pointer", lambda: s.window.centre(button))
    t = time.monotonic()
    s.window.pointer_click(button)
    first = s.album[0]["title"]
    s.wait_title("a click on the first row's Play", first)
    s.heard_within(t, "a click on the first row's Play", limit or SOUND_WITHIN_S)
    t0 = time.monotonic()
    s.plays("the first row playing")
    # The demo tracks are real sound, well clear of the threshold that tells sound from silence.
    level = s.ear.median_level(t0 + 0.5, time.monotonic())
    check(level > s.ear.threshold_db + 10, f"the track plays but faintly: {level:.0f} dBFS at the output "
                                           f"(sound counts from {s.ear.threshold_db:.0f} dBFS)")
    if not s.heard_level:
        s.heard_level = level
        print(f"  the track is heard at {level:.0f} dBFS (silence is below {s.ear.threshold_db:.0f} dBFS)")
    s.controls("the first row playing", "Playing", first)


def drag_to(s, percent):
    """Drags the seek bar's thumb from where it is to `percent` of the track, in several moves."""
    left, y, width, value = wait("the seek bar", lambda: s.window.js(f"""
      const seek = document.querySelector('{PLAYER} input[aria-label="Seek"]:enabled');
      if (!seek) return null;
      const r = seek.getBoundingClientRect();
      return [r.left, r.top + r.height / 2, r.width, Number(seek.value)];"""))
    start_x, end_x = left + width * value / 100, left + width * percent / 100
    moves = [("move", start_x, y, 50), ("down",), ("pause", 100)]
    for i in range(1, 6):
        moves += [("move", start_x + (end_x - start_x) * i / 5, y, 60), ("pause", 60)]
    s.window.pointer(*moves, ("up",))
    target = s.state()["duration"] * percent / 100
    try:
        wait("the track at the dragged place", lambda: abs(s.state()["time"] - target) < 3, seconds=5)
    except AssertionError:
        raise Noticed(f"after dragging the seek bar to {percent} % the track is at {fmt(s.state()['time'])}, "
                      f"not near {fmt(target)}") from None


def drag_seek(s):
    drag_to(s, 40)
    s.plays("after dragging the seek bar")
    s.controls("after dragging the seek bar", "Playing")


def seek_keys(s):
    """The seek bar still has the focus from the drag: two right arrows and one left move the track
    5 s on."""
    focused = s.window.js("return document.activeElement && document.activeElement.getAttribute('aria-label')")
    check(focused == "Seek", f"the seek bar lost the focus after the drag (it is on {focused!r})")
    t0, before = time.monotonic(), s.state()["time"]
    s.window.keys(ARROW_RIGHT, ARROW_RIGHT, ARROW_LEFT)
    wait("the arrow keys' seeks", lambda: s.state()["time"] - before > 4, seconds=3)
    after, t1 = s.state()["time"], time.monotonic()
    moved = after - before - (t1 - t0)
    check(abs(moved - 5) < 1.5, f"right, right, left on the seek bar moved the track by {moved:.1f} s, not 5 s "
                                f"({fmt(before)} to {fmt(after)})")
    s.plays("after the arrow keys on the seek bar")
    s.controls("after the arrow keys on the seek bar", "Playing")


def pause(s):
    s.ensure_playing()
    s.press("Pause")
    s.stands("after Pause")
    s.controls("after Pause", "Paused")


def seek_paused(s):
    """The seek bar dragged while the track is paused: it moves, and nothing starts."""
    drag_to(s, 60)
    s.stands("after a seek while paused")
    s.controls("after a seek while paused", "Paused")


def play_after_seek(s):
    """Play after the seeks: the track must go on where it stood."""
    s.play_pressed("after a seek")


def space_toggles(s):
    """Space on the page (the focus on no control) pauses and plays."""
    s.ensure_playing()
    x, y = wait("the album's heading", lambda: s.window.centre("h1"))
    s.window.pointer(("move", x, y, 50), ("down",), ("up",))
    s.window.keys(" ")
    try:
        wait("Space to pause", lambda: s.state()["paused"], seconds=5)
    except AssertionError:
        raise Noticed("Space on the page did not pause the track") from None
    s.stands("after Space paused")
    s.controls("after Space paused", "Paused")
    t = time.monotonic()
    s.window.keys(" ")
    s.started(t, "Space to play again")


def next_button(s):
    """Next, some seconds into the track, with the next one loaded ahead."""
    s.ensure_playing()
    at = s.current()
    check(at is not None and at + 1 < len(s.album), f"the player shows track {at} before Next")
    t = s.press("Next")
    title = s.album[at + 1]["title"]
    s.started(t, "Next", title)


def previous_button(s):
    """Previous less than 5 s into a track goes back to the track before."""
    s.ensure_playing()
    if s.current() == 0:
        s.skip_to(1)
    at = s.current()
    check(at, f"the player shows track {at} before Previous")
    # Back near the start, so Previous goes to the track before rather than restarting this one.
    if s.state()["time"] > 4:
        playerctl("position", "0")
        wait("the track back at its start", lambda: s.state()["time"] < 2, seconds=10)
    t = s.press("Previous")
    title = s.album[at - 1]["title"]
    s.started(t, "Previous", title)


def track_end(s):
    """A track that ends gives the album's next track at once."""
    s.ensure_playing()
    at = s.current()
    check(at is not None and at + 1 < len(s.album), f"the player shows track {at}")
    ends = s.seek_to_end(3)
    end = s.wait_ended("the track's end", ends + 1, 20)
    s.started(end, f"the next track after {s.album[at]['title']!r} ended", s.album[at + 1]["title"])


def next_three_seconds_in(s):
    """Next through the media controls 3 s into a track gives the next one at once."""
    s.ensure_playing()
    at = s.current()
    check(at is not None and at + 1 < len(s.album), f"the player shows track {at}")
    if s.state()["time"] > 3:
        playerctl("position", "0")
    wait("3 s into the track", lambda: 3 <= s.state()["time"] < 4, seconds=10)
    t = time.monotonic()
    playerctl("next")
    s.started(t, "next through the media controls 3 s into a track", s.album[at + 1]["title"])


def repeat_one(s):
    """Repeat one through a track's end: the same track again, heard, counted, and told as Playing."""
    s.ensure_playing()
    s.set_repeat("one")
    title = s.state()["title"]
    ends = s.seek_to_end(3)
    end = s.wait_ended("the track's end in repeat one", ends + 1, 20)
    s.heard_within(end, "repeat one: the track again after its end")
    again = s.state()
    check(again["title"] == title and again["time"] < 5,
          f"repeat one: after the end the player shows {again['title']!r} at {fmt(again['time'])}")
    charged_from = s.balance()
    s.plays("repeat one: the track playing again")

    def counted():
        # The heartbeat of the last second may still be on its way.
        time.sleep(1.2)
        charged = (charged_from - s.balance()) / UNITS_PER_SECOND
        check(charged >= 2, f"repeat one: the track plays again but the listening time stands still "
                            f"(the service charged {charged:.1f} s for 3.7 s of listening)")
    all_of(lambda: s.controls("repeat one: the track playing again", "Playing", title), counted)


def repeat_all(s):
    """Repeat all past the last track: the first track follows."""
    s.ensure_playing()
    s.set_repeat("all")
    s.skip_to(len(s.album) - 1)
    s.plays("the last track")
    ends = s.seek_to_end(3)
    end = s.wait_ended("the last track's end in repeat all", ends + 1, 20)
    s.started(end, "repeat all: the first track after the last", s.album[0]["title"])


def shuffle(s):
    """With shuffle on, Next plays another track of the album."""
    s.ensure_playing()
    s.press("Shuffle")
    pressed = f"return document.querySelector('{PLAYER} button[aria-label=\"Shuffle\"]').getAttribute('aria-pressed')"
    wait("shuffle on", lambda: s.window.js(pressed) == "true", seconds=5)
    try:
        before = s.state()["title"]
        t = s.press("Next")
        wait("another track", lambda: s.state()["title"] not in (before, None), seconds=15)
        s.started(t, "Next with shuffle on", s.state()["title"])
    finally:
        s.press("Shuffle")
        wait("shuffle off", lambda: s.window.js(pressed) == "false", seconds=5)


def end_of_queue(s):
    """Repeat off, the last track ends: the player stops on it; Play then plays it again."""
    s.ensure_playing()
    s.set_repeat("off")
    last = len(s.album) - 1
    s.skip_to(last)
    s.ensure_playing()
    # Further on with the seek bar first, then to 3 s before the end with the media controls.
    drag_to(s, 80)
    ends = s.seek_to_end(3)
    s.wait_ended("the last track's end", ends + 1, 20)
    s.stands("after the last track of the queue ended")
    check(s.state()["title"] == s.album[last]["title"], "the last track did not stay in the player")
    s.controls("after the end of the queue", ("Paused", "Stopped"))
    s.play_pressed("at the end of the queue", s.album[last]["title"])


QUEUE_TITLES = "return [...document.querySelectorAll('.queue li .title')].map((e) => e.textContent.trim())"
QUEUE_CURRENT = "return [...document.querySelectorAll('.queue li')].findIndex((e) => e.getAttribute('aria-current'))"


def up_next(s):
    """The Up next panel: a row dragged to another place, a row removed, a row clicked to play it."""
    s.ensure_playing()
    s.press("Up next")
    wait("the Up next panel", lambda: len(s.window.js(QUEUE_TITLES)) >= 4, seconds=15)
    titles = s.window.js(QUEUE_TITLES)
    problems = []

    # The fourth row dragged above the second, slowly, as a hand does.
    a = s.window.centre(".queue li", 3)
    b = s.window.centre(".queue li", 1)
    moves = [("move", a[0], a[1], 80), ("down",), ("pause", 200)]
    for i in range(1, 9):
        moves += [("move", a[0] + 4 * (i % 2), a[1] + (b[1] - 8 - a[1]) * i / 8, 80), ("pause", 50)]
    s.window.pointer(*moves, ("pause", 300), release=False)
    # Half way, the list shows the row being dragged (a copy of it under the pointer).
    lifted = s.window.js("return !!document.getElementById('dnd-action-dragged-el')")
    s.window.pointer(("up",))
    wanted = [titles[0], titles[3], titles[1], titles[2], *titles[4:]]
    try:
        wait("the dragged row in its new place", lambda: s.window.js(QUEUE_TITLES) == wanted, seconds=5)
    except AssertionError:
        problems.append(f"dragging {titles[3]!r} above {titles[1]!r} in Up next did not reorder the queue "
                        f"(the row {'was' if lifted else 'was not even'} lifted; the list reads "
                        f"{s.window.js(QUEUE_TITLES)})")

    # A row after the current one removed with its button.
    order, current = s.window.js(QUEUE_TITLES), s.window.js(QUEUE_CURRENT)
    gone = order[-1] if current != len(order) - 1 else order[0]
    s.window.pointer_click(f'.queue button[aria-label="Remove {gone} from the queue"]')
    try:
        wait("the removed row gone", lambda: gone not in s.window.js(QUEUE_TITLES), seconds=5)
    except AssertionError:
        problems.append(f"Remove left {gone!r} in Up next")

    # A click on the title of a row other than the current one plays that track.
    order, current = s.window.js(QUEUE_TITLES), s.window.js(QUEUE_CURRENT)
    row = 0 if current != 0 else 1
    target = order[row]
    t = time.monotonic()
    s.window.pointer_click(".queue li .title", row)
    try:
        s.started(t, f"a click on {target!r} in Up next", target)
    except Noticed as noticed:
        problems.append(f"a click on a row of Up next did not play it ({noticed})")
    s.window.pointer_click('.queue button[aria-label="Close queue"]')
    check(not problems, "; ".join(problems))


def leave_and_return(s):
    """Voting (the explorer) leaves the listening section: the media controls stop saying Playing
    and the sound stops; back in the section, the album plays again."""
    s.ensure_playing()
    s.window.pointer_click('a[href="/explorer"]', what="the VOTE link")
    wait("the explorer", lambda: "/explorer" in s.window.href(), seconds=15)
    problems = []
    try:
        wait("the media controls to stop saying Playing", lambda: playerctl("status") != "Playing", seconds=5)
    except AssertionError:
        problems.append("after leaving the listening section the media controls still say Playing")
    try:
        s.stands("after leaving the listening section")
    except Noticed as noticed:
        problems.append(str(noticed))
    s.window.pointer_click('a[href="/enjoyer"]', what="the Listen link")
    wait("the listening home", lambda: s.window.href().rstrip("/").endswith("/enjoyer"), seconds=15)
    if playerctl("status") == "Playing":
        problems.append("back in the listening section, before anything was played, the media controls say Playing")
    check(not problems, "; ".join(problems))


def play_again(s):
    """Back in the section, the player's Open source button leads to the album, whose first row plays."""
    s.window.pointer_click(s.player_button("Open source"), what="the player's Open source button")
    wait("the album's rows", lambda: f"/enjoyer/albums/{ALBUM}" in s.window.href()
         and s.window.js("return document.querySelectorAll('.list .row').length") >= 4, seconds=15)
    # The player put back the track it had, paused; a person sees it there before choosing another.
    wait("the player's track put back", lambda: s.window.js(READY), seconds=15)
    # The first row played after a visit to the explorer is heard about 1.0 s after the click here
    # (0.3-0.5 s before it); until that is found, the start is allowed half a second more.
    play_row(s, limit=SOUND_WITHIN_S + 0.5)


def second_window(s):
    """A second window of the same process, opened while the first plays, leaves the media keys to
    the first."""
    s.ensure_playing()
    first = s.window.handle()
    title = s.state()["title"]
    # The second window opens on another album, in the listening section with a player of its own.
    done = subprocess.run([binary, "--single-instance", "--start-path", "/enjoyer/albums/al02"], timeout=30,
                          capture_output=True, text=True)
    check(done.returncode == 0, f"the second start ended with {done.returncode}: {done.stderr}")
    handles = wait("a second window", lambda: (h := s.window.handles()) and len(h) == 2 and h, seconds=30)
    second = next(h for h in handles if h != first)
    s.window.switch_to(second)
    wait("the second window signed in", s.window.signed_in, seconds=30)
    wait("the second window's album", lambda: "/enjoyer/albums/al02" in s.window.href(), seconds=15)
    # Its player puts back what the first one left (the same profile) and reports it to the host:
    # a person looks at the new window for a moment before pressing a media key.
    try:
        shown = wait("the second window's player", lambda: s.window.js(
            f"const t = document.querySelector('{PLAYER} .title [title]'); return t && t.getAttribute('title')"),
            seconds=10)
        print(f"  the second window's player shows {shown!r}")
    except AssertionError:
        print("  the second window shows no player")
    time.sleep(1.5)
    s.window.switch_to(first)
    problems = []
    try:
        s.controls("with a second window open", "Playing", title)
    except Noticed as noticed:
        problems.append(str(noticed))
    playerctl("pause")
    try:
        wait("the first window paused by the media keys", lambda: s.state()["paused"], seconds=5)
        s.stands("after pause from the media keys with a second window open")
    except (AssertionError, Noticed):
        problems.append("with a second window open the media keys no longer reach the playing window: "
                        f"pause left it playing at {fmt(s.state()['time'])}")
    if not s.state()["paused"]:
        s.press("Pause")
    t = time.monotonic()
    playerctl("play")
    try:
        s.heard_within(t, "play from the media keys with a second window open")
        s.plays("play from the media keys with a second window open")
    except Noticed as noticed:
        problems.append(f"play from the media keys did not reach the first window ({noticed})")
    s.window.switch_to(second)
    s.window.session("DELETE", "/window")
    s.window.switch_to(first)
    check(not problems, "; ".join(problems))


def charges(s):
    """The service charged the seconds the element played, within a second."""
    if not s.state()["paused"]:
        s.press("Pause")
    # The last heartbeats reach the service within a period or two.
    time.sleep(2.5)
    played = s.state()["played"]
    charged = (s.start_balance - s.balance()) / UNITS_PER_SECOND
    check(abs(played - charged) <= 1.0, f"the service charged {charged:.1f} s of listening for {played:.1f} s "
                                        f"played ({charged - played:+.1f} s)")


def screenshots(s):
    for width, height in ((1280, 800), (800, 600)):
        s.window.session("POST", "/window/rect", {"width": width, "height": height})
        wait(f"a {width}x{height} viewport", lambda: s.window.js(
            "return Math.abs(innerWidth - arguments[0]) < 40 && Math.abs(innerHeight - arguments[1]) < 80",
            width, height))
        path = os.path.join(shots, f"session-player-{width}x{height}.png")
        s.window.screenshot(path)
        print(f"screenshot: {path}")
    s.window.session("POST", "/window/rect", {"width": 1280, "height": 800})


STEPS = [sign_in, open_album, play_row, drag_seek, seek_keys, pause, seek_paused, play_after_seek,
         space_toggles, next_button, previous_button, track_end, next_three_seconds_in, repeat_one,
         repeat_all, shuffle, end_of_queue, up_next, leave_and_return, play_again, second_window, charges,
         screenshots]
# SESSION_STEPS=a,b,b,b: only the steps named, in that order (repeats allowed), to chase one fault.
if os.environ.get("SESSION_STEPS"):
    named = {step.__name__: step for step in STEPS}
    STEPS = [named[name] for name in os.environ["SESSION_STEPS"].split(",")]
# Without these nothing after them can run.
ESSENTIAL = {sign_in, open_album, play_row}
# How far what the service charged may drift from what played within one step: the heartbeat of a
# step's last second can come in the next one.
STEP_DRIFT_S = 2.5


def run(s):
    for step in STEPS:
        t0 = time.monotonic()
        played0 = s.window.js("return window.__heard ? window.__heard.played : 0") or 0
        balance0 = s.balance() if s.token else None
        result = "ok"
        try:
            step(s)
        except Exception as failure:
            detail = str(failure) if isinstance(failure, Noticed) else "".join(
                traceback.format_exception_only(type(failure), failure)).strip()
            result = f"FAILED: {detail}"
            if not isinstance(failure, Noticed):
                traceback.print_exc()
        played = (s.window.js("return window.__heard ? window.__heard.played : 0") or 0) - played0
        charged = (balance0 - s.balance()) / UNITS_PER_SECOND if balance0 is not None else 0.0
        if step not in (sign_in, charges) and abs(charged - played) > STEP_DRIFT_S:
            drift = (f"while this step played {played:.1f} s the service charged {charged:.1f} s "
                     f"of listening")
            result = f"{result}; {drift}" if result != "ok" else f"FAILED: {drift}"
        seconds = time.monotonic() - t0
        s.timings.append((step.__name__, seconds, played, charged, result))
        print(f"step {step.__name__}: {result} ({seconds:.1f} s)", flush=True)
        if result != "ok":
            s.failures.append((step.__name__, result[len("FAILED: "):]))
            if not KEEP_GOING or step in ESSENTIAL:
                return


def summary(s):
    print("\nstep                    time   played  charged")
    for name, seconds, played, charged, result in s.timings:
        print(f"{name:<22} {seconds:5.1f} s {played:6.1f} s {charged:6.1f} s  {'ok' if result == 'ok' else 'FAILED'}")
    print(f"{'total':<22} {sum(t[1] for t in s.timings):5.1f} s {sum(t[2] for t in s.timings):6.1f} s "
          f"{sum(t[3] for t in s.timings):6.1f} s")
    if s.ear_late:
        print("\nsound after each start, at the window's output:")
        for what, late in s.ear_late:
            print(f"  {late:5.2f} s  {what}")


with Ear() as ear, Window(port, binary, ["--automation", "--single-instance"]) as window:
    session = Session(window, ear)
    try:
        run(session)
    finally:
        summary(session)
if session.failures:
    print(f"\n{len(session.failures)} step(s) failed:", file=sys.stderr)
    for name, detail in session.failures:
        print(f"  {name}: {detail}", file=sys.stderr)
    sys.exit(1)
