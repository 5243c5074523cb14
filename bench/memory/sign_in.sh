#!/usr/bin/env bash
# What signing in and the listening home add to the window's memory, by process and by what the page
# holds (see sign_in_memory.py). Binds port 47800: run it in a network namespace of its own when other
# work shares the machine. Needs build/host (test build) and build/service.
# Usage: bench/memory/sign_in.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BRENNAVOX_MEMORY_INNER:-}" ]; then
  export BRENNAVOX_MEMORY_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
tmp=$(mktemp -d /tmp/brennavox-memory.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp"; } || true
}
trap cleanup EXIT
runs=${1:-3}
build/service/brennavox-service --port 47800 --data "$tmp/service" --seed demo >"$tmp/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 3000); do
  curl -fsS -o /dev/null http://127.0.0.1:47800/v1/health 2>/dev/null && break
  sleep 0.2
done
# Each window its own data folders, so each starts signed out with nothing cached.
outs=()
for run in $(seq 1 "$runs"); do
  export XDG_DATA_HOME=$tmp/$run/data XDG_CACHE_HOME=$tmp/$run/cache XDG_RUNTIME_DIR=$tmp/$run/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  port=$((40000 + RANDOM % 20000))
  WebKitWebDriver --port="$port" >"$tmp/webdriver-$run.log" 2>&1 &
  driver=$!
  sleep 0.5
  python3 bench/memory/sign_in_memory.py build/host/brennavox-test "$port" "$tmp/run-$run.json"
  kill "$driver" 2>/dev/null || true
  wait "$driver" 2>/dev/null || true
  outs+=("$tmp/run-$run.json")
done
python3 bench/memory/sign_in_memory.py --report "${outs[@]}"
