#!/usr/bin/env bash
# The window's listening benches that need its own sound server: `cpu` (bench/listening/cpu.py: the
# CPU of the window's process tree against a bare WebKitGTK page, SECONDS per row, default 30),
# `memory` (bench/listening/memory.py: the same two's PSS after SECONDS playing, default 30) and
# `output` (bench/listening/output.py: PLAY ALL, Next and an album join heard at the null sink's
# monitor against a bare element, RUNS runs, default 5). Binds port 17800: run it in a network
# namespace of its own (`unshare -n bash -c 'ip link set lo up && bench/listening/in-window.sh cpu'`).
# Needs build/host (test build, with bench_bare_webkit) and build/service; BRENNAVOX_BENCH_BINARY
# names another build of the window (an older one, for figures before a change).
# Usage: bench/listening/in-window.sh cpu [SECONDS] | memory [SECONDS] | output [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
case "${1:-}" in
  cpu | memory | output) ;;
  *) echo "usage: $0 cpu [SECONDS] | memory [SECONDS] | output [RUNS]" >&2; exit 2 ;;
esac
. e2e/desktop/window.sh "$@"
private_profile "$tmp"
start_pulse "$tmp"
build/service/brennavox-service --port 17800 --data "$tmp/service" --seed demo \
  --starting-balance 100000 --listener-balance 100000 >"$tmp/service.log" 2>&1 &
pids+=($!)
start_webdriver "$tmp/webdriver.log"
for _ in $(seq 1 1500); do
  curl -fsS -o /dev/null http://127.0.0.1:17800/v1/health 2>/dev/null && break
  sleep 0.2
done
binary=${BRENNAVOX_BENCH_BINARY:-build/host/brennavox-test}
if [ "$1" = cpu ] || [ "$1" = memory ]; then
  python3 "bench/listening/$1.py" "$binary" "$port" build/host/bench/bench_bare_webkit "${2:-30}"
else
  python3 bench/listening/output.py "$binary" "$port" "${2:-5}" "${@:3}"
fi
