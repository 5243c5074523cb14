#!/usr/bin/env python3
"""Plays TRACKS tracks one after the other in the window (the search list as queue, `playerctl next`
every SECONDS) and samples the proportional set size of the window's process tree after each.
Usage: window_memory.py BINARY WEBDRIVER_PORT TRACKS SECONDS"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "e2e", "desktop"))
from webdriver import Window, wait  # noqa: E402

binary, port, tracks, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
BASELINE_AFTER = 20


def tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def window_pid():
    done = subprocess.run(["pgrep", "-n", "-f", os.path.abspath(binary)], capture_output=True, text=True)
    return int(done.stdout.split()[0])


def title():
    return subprocess.run(["playerctl", "-p", "brennavox", "metadata", "xesam:title"],
                          capture_output=True, text=True).stdout.strip()


with Window(port, binary, ["--automation"]) as window:
    window.go("app://app/login")
    wait("the sign-in form", lambda: window.js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
    window.log_in("listener@brennavox.local", "Listener-demo-2026!")
    wait("the signed-in bar", window.signed_in)
    # The tracks matching "e" (most of the catalogue), scrolled until every row is loaded, are the queue.
    window.go("app://app/enjoyer")
    wait("the search box", lambda: window.js("return !!document.querySelector('input[placeholder=\"search...\"]')"))
    window.js("""
      const box = document.querySelector('input[placeholder="search..."]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, 'e');
      box.dispatchEvent(new Event('input', { bubbles: true }));
    """)
    rows = "return document.querySelectorAll('[role=row] [role=cell]').length ? document.querySelectorAll('[role=row]').length : 0"
    wait("track rows", lambda: window.js(rows))
    for _ in range(60):
        window.js("document.querySelectorAll('[role=row]')[document.querySelectorAll('[role=row]').length - 1].scrollIntoView()")
        time.sleep(0.5)
    window.js("""
      const row = [...document.querySelectorAll('[role=row]')].find((r) => r.querySelector('[role=cell]'));
      row.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
      row.querySelector('button[aria-label="Play"]').click();
    """)
    wait("a track playing", title)
    root = window_pid()
    samples = []
    with open("build/bench/memory.csv", "w") as csv:
        csv.write("track,seconds,pss_kib\n")
        started = time.time()
        for n in range(1, tracks + 1):
            time.sleep(seconds)
            kib = pss_kib(tree(root))
            samples.append(kib)
            csv.write(f"{n},{time.time() - started:.0f},{kib}\n")
            csv.flush()
            print(f"track {n:3d} {title()[:40]:40s} {kib / 1024:8.1f} MiB", flush=True)
            subprocess.run(["playerctl", "-p", "brennavox", "next"], check=False)
    base = samples[min(BASELINE_AFTER, len(samples)) - 1]
    end = samples[-1]
    growth = (end - base) / base * 100
    line = (f"{tracks} tracks x {seconds:.0f} s: {base / 1024:.1f} MiB after track {min(BASELINE_AFTER, tracks)}, "
            f"{end / 1024:.1f} MiB at the end ({growth:+.1f} %), peak {max(samples) / 1024:.1f} MiB")
    print(line)
    with open("build/bench/memory.txt", "w") as f:
        f.write(line + "\n")
    assert growth <= 10, f"memory grew {growth:.1f} % after the first {BASELINE_AFTER} tracks"
