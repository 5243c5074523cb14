#!/usr/bin/env bash
# The play-latency benchmark in Chromium and in the real window side by side: an X server, a private
# session bus and a WebKitWebDriver server for the window's test build, then play-latency.mjs. Binds
# port 17800: run it in a network namespace of its own when other work shares the machine.
# Needs build/client, build/service and build/host. Usage: bench/listening/run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BRENNAVOX_BENCH_INNER:-}" ]; then
  export BRENNAVOX_BENCH_INNER=1
  exec scripts/xvfb.sh -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
tmp=$(mktemp -d /tmp/brennavox-bench-listening.XXXXXX)
driver=
cleanup() {
  [ -n "$driver" ] && kill "$driver" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp"; } || true
}
trap cleanup EXIT
export XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Below the kernel's ephemeral range (from 32768), so no outgoing connection's local end holds it.
port=$((20000 + RANDOM % 10000))
WebKitWebDriver --port="$port" >"$tmp/webdriver.log" 2>&1 &
driver=$!
node bench/listening/play-latency.mjs --window "$port" "$@"
