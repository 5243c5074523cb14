#!/usr/bin/env python3
"""What a range input's fill costs the web process per change, side by side in one window: the app's
own `.slider` (client/core/ui/slider.css, in a blank page so that nothing else runs) against the same
look drawn by the track with an inherited `--fill`, the way it was before. Each is changed UPDATES
times, spread over a few seconds the way a playing track moves its seek bar; the web process's
anonymous memory is read before and after each.
Usage: slider_restyle.py BINARY WEBDRIVER_PORT UPDATES"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "e2e", "desktop"))
from proctree import tree, window_pid  # noqa: E402
from webdriver import Window  # noqa: E402

binary, port, updates = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
RATE = 50  # changes per second

# The look as it was: the played part drawn by the track pseudo-element from an inherited variable.
INHERITED = """
const shipped = document.createElement('style');
shipped.textContent = arguments[0];
document.head.append(shipped);
const style = document.createElement('style');
style.textContent = `
  .inherited-fill { appearance: none; -webkit-appearance: none; height: 12px; width: 600px; background: transparent; }
  .inherited-fill::-webkit-slider-runnable-track { height: 4px;
    background: linear-gradient(to right, rgb(255 99 45) 0 var(--old-fill), #555 var(--old-fill) 100%); }
  .inherited-fill::-webkit-slider-thumb { -webkit-appearance: none; width: 12px; height: 12px; margin-top: -4px;
    border-radius: 50%; background: #fff; }`;
document.head.append(style);
for (const [id, cls] of [['shipped', 'slider'], ['inherited', 'inherited-fill']]) {
  const input = Object.assign(document.createElement('input'), { id, type: 'range', min: 0, max: 100, step: 0.1 });
  input.className = cls;
  input.style.cssText = 'position: fixed; left: 20px; width: 600px; z-index: 9999; top: ' + (id === 'shipped' ? 20 : 60) + 'px';
  document.body.append(input);
}
"""

MOVE = """
const [id, property, count, rate, done] = arguments;
const input = document.getElementById(id);
let n = 0;
const timer = setInterval(() => {
  const value = Math.round(Math.random() * 1000) / 10;
  input.value = String(value);
  input.style.setProperty(property, value + '%');
  if (++n >= count) { clearInterval(timer); done(); }
}, 1000 / rate);
"""


def web_anonymous(root):
    total = 0
    for pid in tree(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() != "WebKitWebProces":
                    continue
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith("Anonymous:"))
        except OSError:
            pass
    return total


with Window(port, binary, ["--automation"]) as window:
    window.session("POST", "/timeouts", {"script": (updates // RATE + 60) * 1000})
    window.go("about:blank")
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "client", "core", "ui", "slider.css")) as f:
        window.js(INHERITED, f.read())
    root = window_pid(binary)
    time.sleep(3)
    # A first round, not counted, lets the page and the engine settle (the first changes of a page
    # allocate what every later one reuses).
    window.session("POST", "/execute/async", {"script": MOVE, "args": ["shipped", "--fill", updates // 4, RATE]})
    per_update = {}
    for id, prop in (("shipped", "--fill"), ("inherited", "--old-fill"), ("shipped", "--fill")):
        time.sleep(3)
        before = web_anonymous(root)
        window.session("POST", "/execute/async", {"script": MOVE, "args": [id, prop, updates, RATE]})
        time.sleep(3)
        grown = web_anonymous(root) - before
        per_update.setdefault(id, []).append(grown * 1024 / updates)
        print(f"{id:9s} {updates} changes: web process {before / 1024:.1f} -> {(before + grown) / 1024:.1f} MiB "
              f"({grown * 1024 / updates:+.0f} B per change)", flush=True)
    # A run of changes that keeps nothing still moves by a few hundred bytes per change either way, so
    # the ratio is taken against at least that.
    floor = 100
    shipped = sum(per_update["shipped"]) / 2
    inherited = per_update["inherited"][0]
    print(f"kept per change: inherited fill {inherited:.0f} B, shipped fill {shipped:.0f} B "
          f"(ratio at least {inherited / max(shipped, floor):.0f}x, taking {floor} B as the noise floor)")
