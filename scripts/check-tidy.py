#!/usr/bin/env python3
"""clang-tidy, as .clang-tidy configures it, over every source of the host and the service that their
compile databases (build/host, build/service) list; the headers come in through the sources that
include them. Prints what it finds and exits non-zero on any finding.

A file that passed is remembered in build/tidy-cache under a digest of everything its result depends
on: the tool's version, .clang-tidy, the compile command and the preprocessed source (so an edited
header counts). Such a file is not checked again; a fresh tree checks every file.

Usage: scripts/check-tidy.py [-j JOBS] [BUILD_DIR...]   (default: build/host build/service)
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OWN = tuple(os.path.join(ROOT, d) + os.sep for d in ("host", "service", "bench"))


def own_entries(build):
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        sys.exit(f"check-tidy: no {database} (build the host and the service first)")
    with open(database) as f:
        entries = json.load(f)
    # Sources generated into the build tree (the asset stores) are not ours to tidy.
    # Nor is the code kept in third_party as its makers wrote it.
    return [
        e
        for e in entries
        if os.path.abspath(e["file"]).startswith(OWN) and "/third_party/" not in os.path.abspath(e["file"])
    ]


def preprocessed(entry):
    """The source as the compiler sees it, headers included: what the tidy result depends on."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg not in ("-c",):
            out.append(arg)
    result = subprocess.run(out + ["-E", "-o", "-"], cwd=entry["directory"], capture_output=True)
    return result.stdout if result.returncode == 0 else b"unpreprocessable:" + result.stderr


def digest(entry, salt):
    h = hashlib.sha256(salt)
    h.update(json.dumps(entry, sort_keys=True).encode())
    h.update(preprocessed(entry))
    return h.hexdigest()


def tidy(build, entry):
    result = subprocess.run(["clang-tidy", "-p", build, "--quiet", entry["file"]],
                            capture_output=True, text=True)
    findings = [line for line in result.stdout.splitlines() if ": warning: " in line or ": error: " in line]
    return result.returncode == 0 and not findings, result.stdout + result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    parser.add_argument("builds", nargs="*", default=["build/host", "build/service"])
    options = parser.parse_args()
    os.chdir(ROOT)

    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    with open(".clang-tidy", "rb") as f:
        salt = version + f.read()
    cache = os.path.join(ROOT, "build", "tidy-cache")
    os.makedirs(cache, exist_ok=True)

    work = [(os.path.abspath(b), e) for b in options.builds for e in own_entries(b)]
    failed = []
    checked = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        keys = list(pool.map(lambda w: digest(w[1], salt), work))
        todo = [(w, k) for w, k in zip(work, keys) if not os.path.exists(os.path.join(cache, k))]
        results = pool.map(lambda t: (t, tidy(*t[0])), todo)
        for ((build, entry), key), (clean, output) in results:
            checked += 1
            if clean:
                open(os.path.join(cache, key), "w").close()
            else:
                failed.append(os.path.relpath(entry["file"], ROOT))
                sys.stdout.write(output)
    print(f"check-tidy: {len(work)} files, {checked} checked now ({len(work) - checked} unchanged since they "
          f"passed), {len(failed)} with findings")
    if failed:
        print("check-tidy: findings in " + ", ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
