"""What a person would hear from the window: records the monitor of the private sound server's null
sink (window.sh's `start_pulse`) with parec while a scenario runs, and answers when sound came, and
whether it is sounding or silent, on the time.monotonic() clock the scenario's actions are timed on.

Sound is a 10 ms window whose RMS is above THRESHOLD_DB (dBFS). The demo tracks play at about -30 to
-20 dBFS at the player's volume; the null sink's silence is digital zero (-inf), so -40 dBFS tells the
two apart with room either side. Their 1 s fade-in crosses it within about 30 ms of the start."""
import array
import bisect
import math
import os
import subprocess
import threading
import time

RATE = 16000
WINDOW_S = 0.01
THRESHOLD_DB = -40.0
_WINDOW_BYTES = int(RATE * WINDOW_S) * 2


def _db(samples):
    if not samples:
        return -math.inf
    power = sum(s * s for s in samples) / len(samples)
    return 10 * math.log10(power / (32768.0 * 32768.0)) if power > 0 else -math.inf


class Ear:
    """Records from the start to `close()` (or the end of a `with` block). Each 10 ms window is kept
    with the monotonic time its last sample reached the recorder."""

    def __init__(self, device="out.monitor", threshold_db=THRESHOLD_DB):
        self.threshold_db = threshold_db
        self._lock = threading.Lock()
        self._times = array.array("d")
        self._levels = array.array("d")
        self._error = None
        if not os.environ.get("PULSE_SERVER"):
            raise RuntimeError("no PULSE_SERVER: the window's sound server is not running (window.sh start_pulse)")
        self._proc = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", "--channels=1", f"--rate={RATE}", "--latency-msec=10",
             "-d", device], stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        self._thread = threading.Thread(target=self._record, daemon=True)
        self._thread.start()
        # The recorder is listening once the first window of silence has come.
        deadline = time.monotonic() + 10
        while not self._times and time.monotonic() < deadline and self._proc.poll() is None:
            time.sleep(0.02)
        if not self._times:
            self.close()
            raise RuntimeError(f"parec recorded nothing from {device}: {self._error or self._stderr()}")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
        self._thread.join(timeout=5)

    def _stderr(self):
        try:
            return self._proc.stderr.read().decode(errors="replace").strip() if self._proc.poll() is not None else ""
        except (OSError, ValueError):
            return ""

    def _record(self):
        pending = b""
        try:
            while True:
                chunk = self._proc.stdout.read(4096)
                if not chunk:
                    return
                now = time.monotonic()
                pending += chunk
                whole = len(pending) // _WINDOW_BYTES
                if not whole:
                    continue
                # The last sample of what came arrived now; earlier windows end 10 ms apart before it.
                windows = []
                for i in range(whole):
                    samples = array.array("h", pending[i * _WINDOW_BYTES:(i + 1) * _WINDOW_BYTES])
                    windows.append((now - (whole - 1 - i) * WINDOW_S, _db(samples)))
                pending = pending[whole * _WINDOW_BYTES:]
                with self._lock:
                    for t, level in windows:
                        self._times.append(t)
                        self._levels.append(level)
        except Exception as failure:  # the recorder's failure is reported by the next question
            self._error = failure

    def _alive(self):
        if self._error:
            raise RuntimeError(f"the recorder failed: {self._error}")
        if self._proc.poll() is not None:
            raise RuntimeError(f"parec ended ({self._proc.returncode}): {self._stderr()}")

    def _covered(self, t, timeout=5.0):
        """Waits until the recording reaches `t` (it trails real time by a few windows)."""
        deadline = time.monotonic() + timeout + max(0.0, t - time.monotonic())
        while True:
            with self._lock:
                last = self._times[-1] if self._times else -math.inf
            if last >= t:
                return
            self._alive()
            if time.monotonic() > deadline:
                raise RuntimeError(f"the recording stopped at {last:.2f}, short of {t:.2f}")
            time.sleep(0.01)

    def _span(self, t1, t2):
        with self._lock:
            i, j = bisect.bisect_left(self._times, t1), bisect.bisect_right(self._times, t2)
            return list(zip(self._times[i:j], self._levels[i:j]))

    def _watch(self, t, within, found):
        """Feeds the windows from `t` on, as they come, to `found` (which returns a time to stop at,
        or None to go on) until `within` seconds past `t` are recorded; returns what it stopped at."""
        end = t + within
        with self._lock:
            i = bisect.bisect_left(self._times, t)
        while True:
            with self._lock:
                j = bisect.bisect_right(self._times, end)
                windows = list(zip(self._times[i:j], self._levels[i:j]))
                covered = bool(self._times) and self._times[-1] >= end
            i += len(windows)
            for at, level in windows:
                hit = found(at, level > self.threshold_db)
                if hit is not None:
                    return hit
            if covered:
                return None
            self._alive()
            if time.monotonic() > end + 5:
                raise RuntimeError(f"the recording stopped short of {end:.2f}")
            time.sleep(0.01)

    def first_sound_after(self, t, within):
        """The time of the first sounding window after `t`, waiting up to `within` seconds past `t`
        for it; None when all that time stayed silent."""
        return self._watch(t, within, lambda at, sounds: at if sounds else None)

    def first_onset_after(self, t, within, quiet=0.02):
        """The time sound starts after `t`: the first sounding window after at least `quiet` seconds
        of silence, so that the tail of what played before (a track stopped by Next, on its way
        through the output) does not count. Every demo track fades in from silence, so its start is
        such an onset even right after another track. None when none came within `within` seconds."""
        needed = max(1, round(quiet / WINDOW_S))
        silent = [0]

        def onset(at, sounds):
            if not sounds:
                silent[0] += 1
                return None
            quiet_before, silent[0] = silent[0], 0
            return at if quiet_before >= needed else None

        # Silence just before `t` counts: a start from a stopped player is an onset at once.
        return self._watch(t - quiet, within + quiet, onset)

    def last_sound_before(self, t):
        """The last sounding window before `t` (None when none was heard)."""
        self._covered(t)
        with self._lock:
            for i in range(bisect.bisect_right(self._times, t) - 1, -1, -1):
                if self._levels[i] > self.threshold_db:
                    return self._times[i]
        return None

    def sounding_share(self, t1, t2):
        """The share of [t1, t2] that sounded (0 to 1)."""
        self._covered(t2)
        span = self._span(t1, t2)
        return sum(level > self.threshold_db for _, level in span) / len(span) if span else 0.0

    def silences(self, t1, t2, shortest=0.05):
        """The silent stretches of [t1, t2] at least `shortest` long, as (start, length) in seconds
        from t1: where a gap lies tells a late start from a drop-out in the middle."""
        self._covered(t2)
        found, start, last = [], None, t1
        for at, level in self._span(t1, t2):
            if level <= self.threshold_db:
                start = at if start is None else start
            elif start is not None:
                if at - start >= shortest:
                    found.append((start - t1, at - start))
                start = None
            last = at
        if start is not None and last - start >= shortest:
            found.append((start - t1, last - start))
        return found

    def sounding_now(self, span=0.5):
        """Whether most of the last `span` seconds sounded."""
        now = time.monotonic()
        return self.sounding_share(now - span, now) > 0.5

    def silent(self, t1, t2):
        """Whether nothing sounded in [t1, t2]."""
        return self.sounding_share(t1, t2) == 0.0

    def loudest(self, t1, t2):
        """The loudest window of [t1, t2] in dBFS."""
        self._covered(t2)
        return max((level for _, level in self._span(t1, t2)), default=-math.inf)

    def median_level(self, t1, t2):
        """The median level of the windows of [t1, t2] in dBFS."""
        self._covered(t2)
        levels = sorted(level for _, level in self._span(t1, t2))
        return levels[len(levels) // 2] if levels else -math.inf

    def sounded_seconds(self, t1, t2):
        """How long [t1, t2] sounded, in seconds."""
        self._covered(t2)
        return sum(WINDOW_S for _, level in self._span(t1, t2) if level > self.threshold_db)
