#!/usr/bin/env python3
"""Memory (PSS) of the window's whole process tree against a bare WebKitGTK program in the same X and
sound server, one after the other: the window signed in, an album's first track playing on the
listening home for SECONDS; then bench/host's bare_webkit with --stay, one looping audio element with
the engine's controls given an address signed for the same track, for SECONDS. Each process's share
is split into anonymous, file-backed and shared memory. Figures to read, not a pass/fail; the
libraries' pages are shared with any other engine's processes on the machine, so the count of those
is printed with each figure (see bench/memory/README.md). The window over 20 and 200 tracks is
bench/memory/run.sh.
Run by `bench/listening/in-window.sh memory`. Usage: memory.py BINARY WEBDRIVER_PORT BARE_BINARY SECONDS"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e", "desktop"))
sys.path.insert(0, os.path.join(HERE, "..", "memory"))
from proctree import ROLLUP, other_engines, pss_by_process, tree, window_pid  # noqa: E402
from webdriver import Window, service, wait  # noqa: E402

binary, port, bare, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
EMAIL, PASSWORD = "listener@brennavox.local", "Listener-demo-2026!"
PLAYING = "return !!document.querySelector('[aria-label=\"Player\"] button[aria-label=\"Pause\"]:enabled')"


def report(what, root):
    pids = tree(root)
    sizes = pss_by_process(pids)
    total = {field: sum(size[field] for size in sizes.values()) / 1024 for field in ROLLUP}
    parts = " ".join(f"{name} {size['Pss'] / 1024:.1f}" for name, size in sorted(sizes.items()))
    print(f"{what:34} {total['Pss']:7.1f} MiB  anon {total['Pss_Anon']:6.1f} file {total['Pss_File']:6.1f} "
          f"shmem {total['Pss_Shmem']:5.1f}  other engine processes {other_engines(pids)}  | {parts}")
    return total["Pss"]


login = service("/auth/login", body={"email": EMAIL, "password": PASSWORD})
token = login["signin_data"]["access_token"][0]
first = service("/tracks/albums/al01", token=token)["tracks"][0]["id"]
address = service(f"/webseed/generate_url/{first}", token=token)["signed_url"]

print(f"PSS of the whole process tree after {seconds:.0f} s playing")
with Window(port, binary, ["--automation"]) as window:
    window.sign_in_once(EMAIL, PASSWORD)
    window.resize(1280, 800)
    window.go("app://app/enjoyer/albums/al01")
    window.press("PLAY ALL")
    wait("the track playing", lambda: window.js(PLAYING))
    window.js("[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Home')?.click()")
    time.sleep(seconds)
    product = report("window, listening home", window_pid(binary))

with tempfile.TemporaryDirectory() as root:
    with open(os.path.join(root, "index.html"), "w") as f:
        f.write(f'<!doctype html><title>bare</title><audio src="{address}" controls loop autoplay></audio>')
    proc = subprocess.Popen([bare, root, "--stay"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(seconds)
        anchor = report("bare page playing the file", proc.pid)
    finally:
        proc.terminate()
        proc.wait()
print(f"window / bare: {product / anchor:.2f}")
