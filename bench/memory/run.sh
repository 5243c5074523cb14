#!/usr/bin/env bash
# Memory of the window over a long listening session: TRACKS tracks (default 200) cycled through the
# player with the swarm on, each for SECONDS (default 18, so about an hour). The total memory (PSS)
# of the window's processes after the first 20 tracks is the baseline; the run fails when the end is
# more than 10 % above it. Figures go to build/bench/memory.csv and build/bench/memory.txt.
# Needs build/host (test build) and build/service. Usage: bench/memory/run.sh [TRACKS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BRENNAVOX_MEMORY_INNER:-}" ]; then
  export BRENNAVOX_MEMORY_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
tracks=${1:-200} seconds=${2:-18}
tmp=$(mktemp -d /tmp/brennavox-memory.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" build/bench && chmod 700 "$XDG_RUNTIME_DIR"
# As many distinct tracks as the run plays, up to the size of the demo catalogue's generator.
build/service/brennavox-service --port 47800 --data "$tmp/service" --seed demo --seed-tracks "$((tracks < 200 ? tracks : 200))" \
  --starting-balance 100000 --listener-balance 100000 >"$tmp/service.log" 2>&1 &
pids+=($!)
port=$((40000 + RANDOM % 20000))
WebKitWebDriver --port="$port" >"$tmp/webdriver.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 3000); do
  curl -fsS -o /dev/null http://127.0.0.1:47800/v1/health 2>/dev/null && break
  sleep 0.2
done
python3 bench/memory/window_memory.py build/host/brennavox-test "$port" "$tracks" "$seconds"
