#!/usr/bin/env bash
# Memory of the window over a long listening session: TRACKS tracks (default 200) cycled through the
# player (with the swarm where the engine has WebRTC), each for SECONDS (default 18, so about an
# hour). The total memory (PSS) of the window's processes after the first 20 tracks is the baseline;
# the run fails when the end is more than 10 % above it. Figures go to build/bench/memory.csv and
# build/bench/memory.txt.
# Needs build/host (test build) and build/service; BRENNAVOX_BENCH_BINARY names another build of the
# window. Usage: bench/memory/run.sh [TRACKS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
. e2e/desktop/window.sh "$@"
tracks=${1:-200} seconds=${2:-18}
private_profile "$tmp"
mkdir -p build/bench
# As many distinct tracks as the run plays, up to the size of the demo catalogue's generator.
build/service/brennavox-service --port 17800 --data "$tmp/service" --seed demo --seed-tracks "$((tracks < 200 ? tracks : 200))" \
  --starting-balance 100000 --listener-balance 100000 >"$tmp/service.log" 2>&1 &
pids+=($!)
start_webdriver "$tmp/webdriver.log"
for _ in $(seq 1 3000); do
  curl -fsS -o /dev/null http://127.0.0.1:17800/v1/health 2>/dev/null && break
  sleep 0.2
done
python3 bench/memory/window_memory.py "${BRENNAVOX_BENCH_BINARY:-build/host/brennavox-test}" "$port" "$tracks" "$seconds"
