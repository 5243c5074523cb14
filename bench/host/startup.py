#!/usr/bin/env python3
"""Start-up time: process start → the boot page's first script, for the host (embedded store) and
for a bare WebKitGTK program serving the same files from disk, alternating runs in one session.
Usage (inside a display and a session bus): startup.py BUILD_DIR CLIENT_BUILD_DIR [RUNS]"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def first_script_ms(cmd, env):
    start = time.time()
    out = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=60).stdout
    for line in out.splitlines():
        if line.startswith("FIRST_SCRIPT "):
            return (int(line.split()[1]) / 1e6 - start) * 1000
    raise RuntimeError(f"{cmd[0]} reported no first script")


def main():
    build, client = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    home = tempfile.mkdtemp(prefix="brennavox-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache")
    host = [f"{build}/brennavox-test", "--print-first-script"]
    bare = [f"{build}/bench/bench_bare_webkit", client]
    first_script_ms(host, env)  # warm the page cache for both
    first_script_ms(bare, env)
    host_ms, bare_ms = [], []
    for _ in range(runs):
        host_ms.append(first_script_ms(host, env))
        bare_ms.append(first_script_ms(bare, env))
    h, b = statistics.median(host_ms), statistics.median(bare_ms)
    print(f"start-up to first script, median of {runs}: host {h:.0f} ms, bare WebKitGTK from disk {b:.0f} ms, "
          f"ratio {h / b:.2f}")
    print(f"  host runs: {' '.join(f'{x:.0f}' for x in host_ms)}")
    print(f"  bare runs: {' '.join(f'{x:.0f}' for x in bare_ms)}")


main()
