#!/usr/bin/env python3
"""Plays TRACKS tracks one after the other in the window (the listener's liked tracks as queue, every
track of the catalogue liked first; `playerctl next` every SECONDS) and samples the proportional set
size of the window's process tree after each, in all and for each process, split into anonymous memory
and files.
Usage: window_memory.py BINARY WEBDRIVER_PORT TRACKS SECONDS"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "e2e", "desktop"))
from proctree import ROLLUP, other_engines, pss_by_process, tree, window_pid  # noqa: E402
from webdriver import Window, service, wait  # noqa: E402

binary, port, tracks, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
BASELINE_AFTER = 20
LEVEL_OF = 5


PAGE_COUNTS = """
  const images = [...document.images].filter((i) => i.complete && i.naturalWidth);
  return [document.getElementsByTagName('*').length, images.length,
          new Set(images.map((i) => i.currentSrc)).size, document.querySelectorAll('audio').length];
"""


def page_counts(window):
    """What the page holds that the engine keeps outside the script heap: elements, decoded pictures,
    audio elements attached to the document."""
    elements, images, distinct, audio = window.js(PAGE_COUNTS)
    return f"{elements} elements, {images} pictures ({distinct} distinct), {audio} audio elements in the page"


def title():
    return subprocess.run(["playerctl", "-p", "brennavox", "metadata", "xesam:title"],
                          capture_output=True, text=True).stdout.strip()


def position():
    done = subprocess.run(["playerctl", "-p", "brennavox", "position"], capture_output=True, text=True)
    try:
        return float(done.stdout.strip())
    except ValueError:
        return float("inf")


with Window(port, binary, ["--automation"]) as window:
    window.go("app://app/login")
    wait("the sign-in form", lambda: window.js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
    window.log_in("listener@brennavox.local", "Listener-demo-2026!")
    wait("the signed-in bar", window.signed_in)
    # A search row queues only its own track, so the queue is the liked list: every track of the
    # catalogue liked through the service, then played from the frame's button.
    login = service("/auth/login", body={"email": "listener@brennavox.local", "password": "Listener-demo-2026!"})
    token = login["signin_data"]["access_token"][0]
    liked = {t["id"] for t in service("/tracks/liked", token=token)}
    for n in range(1, min(tracks, 200) + 1):
        if f"t{n:03d}" not in liked:
            service(f"/tracks/like/t{n:03d}", token=token, body={})
    window.go("app://app/enjoyer/liked")
    rows = "return [...document.querySelectorAll('[role=row]')].filter((r) => r.querySelector('[role=cell]')).length"
    wait("the liked tracks", lambda: window.js(rows))
    # Enter on a focused row plays it with the whole list as the queue (the row's own Play button
    # shows only under the pointer).
    window.js("""
      const row = [...document.querySelectorAll('[role=row]')].find((r) => r.querySelector('[role=cell]'));
      row.focus();
      row.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    """)
    wait("a track playing", title)
    root = window_pid(binary)
    samples, split, by_process = [], [], []
    with open("build/bench/memory.csv", "w") as csv, \
            open("build/bench/memory-processes.csv", "w") as per_process:
        csv.write("track,seconds,pss_kib,anon_kib,file_kib,other_engine_processes\n")
        per_process.write("track,process,pss_kib,anon_kib,file_kib,shmem_kib\n")
        started = time.time()
        disturbed = 0
        for n in range(1, tracks + 1):
            time.sleep(seconds)
            pids = tree(root)
            sizes = pss_by_process(pids)
            others = other_engines(pids)
            disturbed += others > 0
            kib, anon, file = (sum(size[field] for size in sizes.values()) for field in ROLLUP[:3])
            samples.append(kib)
            split.append((anon, file))
            by_process.append({name: size["Pss"] for name, size in sizes.items()})
            csv.write(f"{n},{time.time() - started:.0f},{kib},{anon},{file},{others}\n")
            csv.flush()
            per_process.writelines(f"{n},{name},{size['Pss']},{size['Pss_Anon']},{size['Pss_File']},"
                                   f"{size['Pss_Shmem']}\n" for name, size in sorted(sizes.items()))
            per_process.flush()
            print(f"track {n:3d} {title()[:40]:40s} {kib / 1024:8.1f} MiB"
                  f" (anonymous {anon / 1024:.1f}, files {file / 1024:.1f})"
                  + (f", {others} engine processes of other windows" if others else ""), flush=True)
            if n in (BASELINE_AFTER, tracks):
                print(f"after track {n}: {page_counts(window)}", flush=True)
            if n == 3:
                # With the swarm, by now the page has fetched torrent files for the queue. An engine
                # without WebRTC (the Linux window's) keeps the swarm off by design.
                fetched = window.js("return performance.getEntriesByType('resource')"
                                    ".filter((e) => e.name.includes('/cdn/torrents/')).length")
                if window.js("return typeof RTCPeerConnection === 'function'"):
                    assert fetched, "no torrent file fetched: the swarm is off"
                    print(f"torrent files fetched after 3 tracks: {fetched}", flush=True)
                else:
                    print("no WebRTC in this engine: the run plays without the swarm", flush=True)
            if n < tracks:
                # Two tracks in a row may share a title: a fresh track is also one whose position
                # started again.
                playing, before = title(), position()
                subprocess.run(["playerctl", "-p", "brennavox", "next"], check=False)
                wait(f"another track after track {n}",
                     lambda: title() not in ("", playing) or position() < before - 1)
    # One sample swings by tens of MiB with the garbage collectors of the page and its media, so a level
    # is the median of the last LEVEL_OF samples up to that point.
    at = min(BASELINE_AFTER, len(samples))
    base = statistics.median(samples[max(0, at - LEVEL_OF):at])
    end = statistics.median(samples[-LEVEL_OF:])
    growth = (end - base) / base * 100
    line = (f"{tracks} tracks x {seconds:g} s: {base / 1024:.1f} MiB after track {at}, "
            f"{end / 1024:.1f} MiB at the end ({growth:+.1f} %, ratio {end / base:.3f}), "
            f"peak {max(samples) / 1024:.1f} MiB (levels: medians of {LEVEL_OF} samples)")
    print(line)
    # What kind of memory: the files' part moves with other windows' engines (see other_engines).
    for kind, index in (("anonymous", 0), ("files", 1)):
        series = [sample[index] for sample in split]
        was, now = statistics.median(series[max(0, at - LEVEL_OF):at]), statistics.median(series[-LEVEL_OF:])
        print(f"  {kind:16s} {was / 1024:7.1f} -> {now / 1024:7.1f} MiB ({(now - was) / 1024:+.1f})")
    if disturbed:
        print(f"  engine processes of other windows ran during {disturbed} of {len(samples)} samples: "
              "the files' share of this run is not comparable; run it alone")
    # Where it went: the same levels for each process of the tree.
    for name in sorted({name for sizes in by_process for name in sizes}):
        series = [sizes.get(name, 0) for sizes in by_process]
        was = statistics.median(series[max(0, at - LEVEL_OF):at])
        now = statistics.median(series[-LEVEL_OF:])
        print(f"  {name:16s} {was / 1024:7.1f} -> {now / 1024:7.1f} MiB ({(now - was) / 1024:+.1f})")
    with open("build/bench/memory.txt", "w") as f:
        f.write(line + "\n")
    assert not disturbed, "other windows' engines ran beside this one: no verdict"
    assert growth <= 10, f"memory grew {growth:.1f} % after the first {BASELINE_AFTER} tracks"
