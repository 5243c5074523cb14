#!/usr/bin/env bash
# What a range input's fill costs the web process per change, the app's slider against the look it
# replaced, side by side in one window (see slider_restyle.py). Needs build/host (test build).
# Usage: bench/memory/slider.sh [UPDATES] (default 2000)
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${BRENNAVOX_MEMORY_INNER:-}" ]; then
  export BRENNAVOX_MEMORY_INNER=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
tmp=$(mktemp -d /tmp/brennavox-slider.XXXXXX)
trap 'kill "$driver" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
port=$((40000 + RANDOM % 20000))
WebKitWebDriver --port="$port" >"$tmp/webdriver.log" 2>&1 &
driver=$!
sleep 1
python3 bench/memory/slider_restyle.py build/host/brennavox-test "$port" "${1:-2000}"
