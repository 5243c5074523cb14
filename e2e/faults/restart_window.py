#!/usr/bin/env python3
"""The service killed (SIGKILL) and started again while a track plays in the real window: playback
goes on from the audio address the player already holds, both sockets come back by themselves (the
listening socket's heartbeats are charged again and the update socket's balance reaches the bar),
and the session survives, a reload included. Run through e2e/desktop/run.sh restart (the service's
pid and command line in BRENNAVOX_SERVICE_PID and BRENNAVOX_SERVICE_CMD).
Usage: restart_window.py BINARY WEBDRIVER_PORT SCREENSHOT_DIR"""
import os
import shlex
import signal
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "desktop"))
from webdriver import Window, service, wait  # noqa: E402

binary, port, shots = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def position():
    done = subprocess.run(["playerctl", "-p", "brennavox", "position"], capture_output=True, text=True)
    return float(done.stdout.strip() or "nan")


def status():
    return subprocess.run(["playerctl", "-p", "brennavox", "status"], capture_output=True, text=True).stdout.strip()


def healthy():
    try:
        return urllib.request.urlopen("http://127.0.0.1:17800/v1/health", timeout=2).status == 200
    except OSError:
        return False


def sockets_open():
    try:
        return service("/stats")["sockets_open"]
    except OSError:
        return 0


def balance(token):
    return int(service("/user/balance", token=token)["balance"])


with Window(port, binary, ["--automation"]) as window:
    window.go("app://app/login")
    shown = wait("the sign-in form or the signed-in bar", lambda: window.js(
        """return document.querySelector('[aria-label="Profile menu"]') ? 'bar'
                   : document.querySelector('input[aria-label="Email"]') ? 'form' : ''"""))
    if shown == "form":
        window.log_in("listener@brennavox.local", "Listener-demo-2026!")
    wait("the signed-in bar", window.signed_in)
    token = service("/auth/login", body={"email": "listener@brennavox.local",
                                         "password": "Listener-demo-2026!"})["signin_data"]["access_token"][0]

    window.go("app://app/enjoyer/albums/al01")
    wait("the PLAY ALL button", lambda: window.js(
        "return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'PLAY ALL')"))
    window.press("PLAY ALL")
    wait("MPRIS status Playing", lambda: status() == "Playing")
    wait("both sockets open", lambda: sockets_open() >= 2)
    wait("playback under way", lambda: position() > 2)

    pid = int(os.environ["BRENNAVOX_SERVICE_PID"])
    os.kill(pid, signal.SIGKILL)
    wait("the service gone", lambda: not healthy())
    before = position()
    time.sleep(3)
    after = position()
    window.screenshot(f"{shots}/faults-service-killed.png")
    print(f"service killed: position {before:.1f} s -> {after:.1f} s, status {status()}")
    assert status() == "Playing" and after > before + 1.5, "playback stopped when the service went away"

    log = open(f"{shots}/faults-service-restart.log", "wb")
    restarted = subprocess.Popen(shlex.split(os.environ["BRENNAVOX_SERVICE_CMD"]), stdout=log, stderr=log)
    try:
        wait("the service back", healthy, seconds=120)
        wait("both sockets back by themselves", lambda: sockets_open() >= 2, seconds=30)
        charged = balance(token)
        wait("heartbeats charged again", lambda: balance(token) < charged, seconds=20)
        shown_balance = lambda: window.js(  # noqa: E731
            "const b = document.querySelector('[data-balance]'); return b ? b.textContent.trim() : ''")
        first_shown = wait("the balance in the bar", shown_balance)
        wait("the bar's balance moving with the pushed one", lambda: shown_balance() != first_shown, seconds=40)
        assert status() == "Playing", f"status after the restart: {status()}"
        assert window.signed_in(), "signed out after the restart"
        window.screenshot(f"{shots}/faults-service-back.png")
        # The refresh cookie still opens the session in a new page load.
        window.go("app://app/enjoyer")
        wait("still signed in after a reload", window.signed_in)
        print(f"service back: sockets {sockets_open()}, balance {balance(token)}, bar {shown_balance()!r}, "
              f"position {position():.1f} s, session kept")
    finally:
        restarted.terminate()
        restarted.wait()
        log.close()
