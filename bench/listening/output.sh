#!/usr/bin/env bash
# At the sound output: PLAY ALL and Next to sound, and the silence at an album join, against a bare
# element in the same page (bench/listening/output.py). Binds port 47800: run it in a network namespace
# of its own (`unshare -n bash -c 'ip link set lo up && bench/listening/output.sh'`). Needs build/host
# (test build) and build/service; BRENNAVOX_BENCH_BINARY names another build of the window.
# Usage: bench/listening/output.sh [RUNS] (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
. e2e/desktop/window.sh "$@"
private_profile "$tmp"
start_pulse "$tmp"
build/service/brennavox-service --port 47800 --data "$tmp/service" --seed demo \
  --starting-balance 100000 --listener-balance 100000 >"$tmp/service.log" 2>&1 &
pids+=($!)
start_webdriver "$tmp/webdriver.log"
for _ in $(seq 1 1500); do
  curl -fsS -o /dev/null http://127.0.0.1:47800/v1/health 2>/dev/null && break
  sleep 0.2
done
python3 bench/listening/output.py "${BRENNAVOX_BENCH_BINARY:-build/host/brennavox-test}" "$port" "${1:-5}"
