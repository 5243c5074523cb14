#!/usr/bin/env bash
# What signing in and the listening home add to the window's memory, by process and by what the page
# holds (see sign_in_memory.py). Binds port 17800: run it in a network namespace of its own when other
# work shares the machine. Needs build/host (test build) and build/service.
# Usage: bench/memory/sign_in.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
. e2e/desktop/window.sh "$@"
runs=${1:-3}
build/service/brennavox-service --port 17800 --data "$tmp/service" --seed demo >"$tmp/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 3000); do
  curl -fsS -o /dev/null http://127.0.0.1:17800/v1/health 2>/dev/null && break
  sleep 0.2
done
# Each window its own data folders, so each starts signed out with nothing cached.
outs=()
for run in $(seq 1 "$runs"); do
  private_profile "$tmp/$run"
  start_webdriver "$tmp/webdriver-$run.log"
  python3 bench/memory/sign_in_memory.py build/host/brennavox-test "$port" "$tmp/run-$run.json"
  kill "$driver" 2>/dev/null || true
  wait "$driver" 2>/dev/null || true
  outs+=("$tmp/run-$run.json")
done
python3 bench/memory/sign_in_memory.py --report "${outs[@]}"
