#!/usr/bin/env python3
"""The silence at the join of two album tracks, heard at the window's sound output and read at the
sample (e2e/desktop/ear.py records the null sink's monitor): the album's first track sought to 2 s
before its end, then the longest run of near-silent samples (|s| <= QUIET) around the join. The
files' own silence at that join is read the same way from the two files decoded without their
encoder delay and padding (lame --decode); their LAME tag's delay and padding are printed beside it,
since an engine that plays them adds that much again. Printed per join: what the output heard, minus
the files' own silence (so the figure is the silence the playback added).

Rows, one after the other in the same page and the same run:
- player: the album played through by the player (PLAY ALL, the seek bar moved);
- switch: a bare element that switches its src on "ended" (the anchor: what one element does);
- source: a bare element on one media source, the second file's frames appended after the first's.

With THROUGH set in the environment, the player's row plays the first track whole instead (no seek,
the album played through as a listener plays it: a minute or more a run) and the bare rows are left
out.

Run by `bench/listening/in-window.sh joins [RUNS]`. Usage: joins.py BINARY WEBDRIVER_PORT RUNS"""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import wave
import array

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e", "desktop"))
from ear import RATE, Ear  # noqa: E402
from webdriver import Window, service, wait  # noqa: E402

PLAYER = "document.querySelector('[aria-label=\"Player\"]')"
PLAY_ALL = "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL').click()"


def fresh(address):
    return f"{address}&bench={random.randrange(1 << 30)}"


def playing(window):
    return window.js(f"return !!{PLAYER}?.querySelector('button[aria-label=\"Pause\"]:enabled')")


def stop(window):
    """The player paused and the bare element emptied: one that has not sounded yet (its start can
    come seconds late) must not sound into the next measurement."""
    window.js(f"{PLAYER}?.querySelector('button[aria-label=\"Pause\"]')?.click();"
              "const a = window.__bare; if (a) { a.pause(); a.removeAttribute('src'); a.load(); }")
    time.sleep(1.0)


def open_album(window):
    """A fresh album screen, given a moment to settle after its load, as a person reads it first."""
    window.go("app://app/enjoyer/albums/al01")
    wait("the PLAY ALL button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    time.sleep(1.5)

# |sample| at or below this (about -50 dBFS) counts as silence.
QUIET = 100

BARE_SWITCH = """
const [first, second, duration, volume] = arguments;
window.__bare?.pause();
const a = (window.__bare = new Audio(first));
a.volume = volume;
a.addEventListener('loadedmetadata', () => { a.currentTime = duration - 2; a.play(); }, { once: true });
a.addEventListener('ended', () => { a.src = second; a.play(); }, { once: true });
"""

# The frames of both files on one source buffer in sequence mode: each file's ID3 tag and its
# LAME/Xing frame (metadata, which a decoder would play as a frame of silence) are left out.
BARE_SOURCE = """
const [first, second, duration, volume] = arguments;
window.__bare?.pause();
const frames = (bytes) => {
  let at = 0;
  if (bytes[0] === 0x49 && bytes[1] === 0x44 && bytes[2] === 0x33)
    at = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
  const lsf = !((bytes[at + 1] >> 3) & 1);
  const mono = (bytes[at + 3] >> 6) === 3;
  const side = lsf ? (mono ? 9 : 17) : mono ? 17 : 32;
  const tag = String.fromCharCode(...bytes.subarray(at + 4 + side, at + 8 + side));
  if (tag === 'Xing' || tag === 'Info') {
    const rates = lsf ? [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
                      : [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
    const hz = (lsf ? [22050, 24000, 16000] : [44100, 48000, 32000])[(bytes[at + 2] >> 2) & 3];
    const kbps = rates[bytes[at + 2] >> 4];
    at += Math.floor(((lsf ? 72 : 144) * kbps * 1000) / hz) + ((bytes[at + 2] >> 1) & 1);
  }
  return bytes.subarray(at);
};
const source = new MediaSource();
const a = (window.__bare = new Audio());

a.volume = volume;
a.src = URL.createObjectURL(source);
source.addEventListener('sourceopen', async () => {
  const buffer = source.addSourceBuffer('audio/mpeg');
  buffer.mode = 'sequence';
  const append = (bytes) => new Promise((done) => {
    buffer.addEventListener('updateend', done, { once: true });
    buffer.appendBuffer(bytes);
  });
  const [x, y] = await Promise.all([first, second].map(async (u) => frames(new Uint8Array(await (await fetch(u)).arrayBuffer()))));
  // As a player would: the first file whole, the second appended as it plays. The source is not
  // ended in between: appending again to an ended source failed in the window ("Failed to push
  // buffer").
  await append(x);
  a.currentTime = buffer.buffered.end(0) - 2;
  a.play();
  await new Promise((done) => setTimeout(done, 1000));
  await append(y);
  source.endOfStream();
}, { once: true });
"""


def player_volume(window):
    """The player's volume (its slider shows once a track plays), left stopped after."""
    open_album(window)
    window.js(PLAY_ALL)
    wait("the player playing", lambda: playing(window))
    volume = float(window.js(f"return {PLAYER}.querySelector('input[aria-label=\"Volume\"]')?.value ?? 100")) / 100
    stop(window)
    return volume


def longest_quiet(samples):
    """The longest run of samples at or below QUIET, in samples."""
    best = run = 0
    for s in samples:
        if -QUIET <= s <= QUIET:
            run += 1
            best = max(best, run)
        else:
            run = 0
    return best


def heard_join(ear, t, what, sounding=False):
    """The join's silence in ms: the first sound after `t` (or, `sounding`, the sound at `t`) is the
    first track's last 2-3 s, and the join lies where the sound resumes after 10 ms of silence from
    1.5 s on."""
    start = t if sounding else ear.first_onset_after(t, 20)
    assert start is not None, f"{what}: no sound for 20 s"
    after = ear.first_onset_after(start + 1.5, 20, quiet=0.01)
    assert after is not None, f"{what}: nothing came after the first track's end"
    last = ear.last_sound_before(after - 0.005)
    return longest_quiet(ear.samples(last - 0.05, after + 0.05)) * 1000 / RATE


def shown(value):
    return "no join heard" if value is None else f"{value:.1f} ms"


def decoded(path):
    """The file decoded without encoder delay and padding (lame), as samples and their rate."""
    out = path + ".wav"
    subprocess.run(["lame", "--quiet", "--decode", path, out], check=True)
    with wave.open(out) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        data = array.array("h", w.readframes(w.getnframes()))
    return data[::channels], rate


def lame_delay(path):
    """The encoder delay and padding the file's LAME tag gives, in samples (0, 0 without one)."""
    data = open(path, "rb").read(4096)
    at = data.find(b"LAME")
    if at < 0 or at + 24 > len(data):
        return 0, 0
    b = data[at + 21:at + 24]
    return (b[0] << 4) | (b[1] >> 4), ((b[1] & 0x0F) << 8) | b[2]


# The encoder delay LAME puts at the start of every file, in samples; its decoder takes it out with
# its own delay (529 samples) when it decodes, so it is added back to what it decoded.
LAME_ENCODER_DELAY = 576


def own_silence(first, second, volume):
    """The files' own silence at their join in ms, at the given volume (what LAME decodes, the second
    file's encoder delay added back), and the delay and padding their tags give (ms, 0 without)."""
    a, rate = decoded(first)
    b, _ = decoded(second)
    tail, head = a[-rate:], b[:rate]
    scaled = [int(s * volume) for s in tail] + [int(s * volume) for s in head]
    _, padding = lame_delay(first)
    delay, _ = lame_delay(second)
    own = (longest_quiet(scaled) + LAME_ENCODER_DELAY) * 1000 / rate
    return own, (padding + delay) * 1000 / rate, len(a) / rate


if __name__ == "__main__":
    binary, port, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    EMAIL, PASSWORD = "listener@brennavox.local", "Listener-demo-2026!"
    login = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})
    token = login["signin_data"]["access_token"][0]
    album = service("/tracks/albums/al01", token=token)["tracks"]

    def address(track):
        return service(f"/webseed/generate_url/{track}", token=token)["signed_url"]

    scratch = tempfile.mkdtemp()
    files = []
    for track in album[:2]:
        path = os.path.join(scratch, f"{track['id']}.mp3")
        urllib.request.urlretrieve(address(track["id"]), path)
        files.append(path)
    rows = {"player": [], "switch": [], "source": []}
    with Ear() as ear, Window(port, binary, ["--automation"]) as window:
        window.sign_in_once(EMAIL, PASSWORD)
        window.resize(1280, 800)
        volume = player_volume(window)
        own, tags, length = own_silence(files[0], files[1], volume)
        extra = f"their LAME tags' delay and padding: {tags:.1f} ms more" if tags else "the files have no LAME tag"
        print(f"files' own silence at the join: {own:.1f} ms at volume {volume:.2f}, of which "
              f"{LAME_ENCODER_DELAY * 1000 / 22050:.1f} ms encoder delay at 22,050 Hz ({extra})", flush=True)
        first, second = album[0]["id"], album[1]["id"]
        for run in range(runs):
            open_album(window)
            mark = window.js("return performance.now()")
            window.js(PLAY_ALL)
            wait("the player playing", lambda: playing(window))
            through = bool(os.environ.get("THROUGH"))
            if through:
                # From 3 s before the end, as the seek would, but reached by playing.
                time.sleep(max(0.0, length - 3.5))
            else:
                time.sleep(0.5)
            t = time.monotonic()
            window.js("" if through else f"""
              const seek = {PLAYER}.querySelector('input[aria-label="Seek"]');
              const length = arguments[0];
              seek.value = String(100 * (length - 2) / length);
              seek.dispatchEvent(new Event('input', {{ bubbles: true }}));
              seek.dispatchEvent(new Event('change', {{ bubbles: true }}));""", length)
            try:
                rows["player"].append(heard_join(ear, t, "player join", through) - own)
            except AssertionError as failure:
                print(f"  {failure}", flush=True)
                rows["player"].append(None)
            # How many times the page fetched a track's file since the PLAY ALL: two when the
            # second track was appended once and nothing was loaded again.
            loads = window.js("""return performance.getEntriesByType('resource')
              .filter((e) => e.name.includes('/media/audio/') && e.startTime >= arguments[0]).length""", mark)
            print(f"  player: {loads} files fetched since PLAY ALL", flush=True)
            stop(window)
            for key, script in () if through else (("switch", BARE_SWITCH), ("source", BARE_SOURCE)):
                t = time.monotonic()
                window.js(script, fresh(address(first)), fresh(address(second)), length, volume)
                try:
                    rows[key].append(heard_join(ear, t, f"{key} join") - own)
                except AssertionError as failure:
                    print(f"  {failure}", flush=True)
                    rows[key].append(None)
                stop(window)
            print(f"run {run + 1}: " + ", ".join(f"{k} {shown(v[-1])}" for k, v in rows.items() if v), flush=True)
    print(f"silence added at the join (heard minus the files' own), median of {runs} runs")
    for key, values in rows.items():
        if not values:
            continue
        heard = [v for v in values if v is not None]
        median = f"{statistics.median(heard):8.1f} ms" if heard else "       —"
        print(f"{key:8} {median}   (runs: {' '.join(shown(v) for v in values)})")
