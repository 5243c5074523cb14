#!/usr/bin/env bash
# CPU of the window against a bare WebKitGTK page: playing, paused on the listening home, the landing
# page (bench/listening/cpu.py). Binds port 47800: run it in a network namespace of its own
# (`unshare -n bash -c 'ip link set lo up && bench/listening/cpu.sh'`). Needs build/host (test build,
# with bench_bare_webkit) and build/service; BRENNAVOX_BENCH_BINARY names another build of the window.
# Usage: bench/listening/cpu.sh [SECONDS] (default 30)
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
python3 bench/listening/cpu.py "${BRENNAVOX_BENCH_BINARY:-build/host/brennavox-test}" "$port" build/host/bench/bench_bare_webkit "${1:-30}"
