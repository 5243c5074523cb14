#!/usr/bin/env python3
"""What signing in and the listening home add to the window's memory: the proportional set size of
each of the window's processes (split into anonymous, file-backed and shared memory) on the landing
page of a fresh window, then after signing in and opening the listening home, with what the page
itself holds at each point (decoded pictures, script, API answers, elements).
Usage: sign_in_memory.py BINARY WEBDRIVER_PORT OUT.json     (one fresh window: sign_in.sh gives each
       sign_in_memory.py --report OUT.json...                  its own data folders)"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "e2e", "desktop"))
from proctree import tree  # noqa: E402
from webdriver import Window, wait  # noqa: E402

SETTLE_S = 4

PAGE = """
const pictures = [...document.images].filter((i) => i.complete && i.naturalWidth);
const decoded = pictures.reduce((sum, i) => sum + i.naturalWidth * i.naturalHeight * 4, 0);
const shown = pictures.reduce((sum, i) => sum + Math.ceil(i.width * devicePixelRatio) * Math.ceil(i.height * devicePixelRatio) * 4, 0);
const sizes = {};
for (const i of pictures) sizes[`${i.naturalWidth}x${i.naturalHeight} shown ${i.width}x${i.height}`] = (sizes[`${i.naturalWidth}x${i.naturalHeight} shown ${i.width}x${i.height}`] ?? 0) + 1;
const resources = performance.getEntriesByType('resource');
const bytes = (test) => resources.filter(test).reduce((sum, e) => sum + (e.decodedBodySize || 0), 0);
return {
  pictures: pictures.length,
  decodedPictureBytes: decoded,
  shownPictureBytes: shown,
  pictureSizes: sizes,
  scriptBytes: bytes((e) => e.initiatorType === 'script' || /\\.js(\\?|$)/.test(e.name)),
  apiBytes: bytes((e) => e.name.includes('/v1/')),
  elements: document.getElementsByTagName('*').length,
};
"""


def processes(root):
    """PSS in KiB by process name, split into anonymous, file-backed and shared memory."""
    out = {}
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            fields = {}
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
                        fields[key] = int(rest.split()[0])
        except OSError:
            continue
        if not fields:
            continue
        name = "window" if pid == root else name
        total = out.setdefault(name, {"Pss": 0, "Pss_Anon": 0, "Pss_File": 0, "Pss_Shmem": 0})
        for key, value in fields.items():
            total[key] += value
    return out


def window_pid():
    done = subprocess.run(["pgrep", "-n", "-f", os.path.abspath(binary)], capture_output=True, text=True)
    return int(done.stdout.split()[0])


def sample(window, root):
    time.sleep(SETTLE_S)
    return {"processes": processes(root), "page": window.js(PAGE)}


def once():
    with Window(port, os.path.abspath(binary), ["--automation"]) as window:
        window.go("app://app/")
        wait("the landing page", lambda: window.js("return document.readyState === 'complete' && !!document.querySelector('a, button')"))
        root = window_pid()
        landing = sample(window, root)
        window.go("app://app/login")
        wait("the sign-in form", lambda: window.js("return !!document.querySelector('input[aria-label=\"Email\"]')"))
        window.log_in("listener@brennavox.local", "Listener-demo-2026!")
        wait("the signed-in bar", window.signed_in)
        window.go("app://app/enjoyer")
        wait("the listening home", lambda: window.js("return [...document.images].some((i) => i.complete && i.naturalWidth)"))
        home = sample(window, root)
        return landing, home


def mib(kib):
    return f"{kib / 1024:7.1f}"


if sys.argv[1] != "--report":
    binary, port = sys.argv[1], int(sys.argv[2])
    with open(sys.argv[3], "w") as out:
        json.dump(once(), out)
    sys.exit(0)
results = []
for path in sys.argv[2:]:
    with open(path) as f:
        results.append(json.load(f))
runs = len(results)
names = sorted({n for pair in results for s in pair for n in s["processes"]})
print(f"PSS in MiB, {runs} fresh windows; landing page -> signed in, listening home (after {SETTLE_S} s)")
print(f"{'process':22s} {'landing':>8s} {'home':>8s} {'added':>8s}   anon / file / shmem added")
for name in names + ["all"]:
    def pick(s, key="Pss"):
        if name == "all":
            return sum(p[key] for p in s["processes"].values())
        return s["processes"].get(name, {}).get(key, 0)
    landing = sorted(pick(l) for l, _ in results)[runs // 2]
    home = sorted(pick(h) for _, h in results)[runs // 2]
    split = [sorted(pick(h, k) - pick(l, k) for l, h in results)[runs // 2] for k in ("Pss_Anon", "Pss_File", "Pss_Shmem")]
    print(f"{name:22s} {mib(landing)} {mib(home)} {mib(home - landing)}   {' / '.join(mib(x).strip() for x in split)}")
print("ratio home / landing (all): " + ", ".join(
    f"{sum(p['Pss'] for p in h['processes'].values()) / sum(p['Pss'] for p in l['processes'].values()):.2f}"
    for l, h in results))
for label, index in (("landing", 0), ("home", 1)):
    page = results[-1][index]["page"]
    print(f"{label}: {page['pictures']} pictures decoded {page['decodedPictureBytes'] / 2**20:.1f} MiB "
          f"(at their shown size {page['shownPictureBytes'] / 2**20:.1f} MiB), script {page['scriptBytes'] / 1024:.0f} KiB, "
          f"API answers {page['apiBytes'] / 1024:.0f} KiB, {page['elements']} elements")
    print(f"  sizes: {json.dumps(page['pictureSizes'])}")
