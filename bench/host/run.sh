#!/usr/bin/env bash
# Host benchmarks: bench/host/run.sh [BUILD_DIR] [CLIENT_BUILD_DIR]
# Needs a built host (cmake --build build/host); prints side-by-side figures and ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/host}" && pwd)
client=$(cd "${2:-$root/build/client}" && pwd)

echo "== asset store lookup"
"$build/bench/bench_store_lookup"

echo "== executable size"
raw=$(find "$client" -type f -printf '%s\n' | awk '{s+=$1} END{print s}')
stored=$(stat -c %s "$build/store_client.bin")
exe=$(stat -c %s "$build/brennavox")
echo "  client build output $raw bytes in $(find "$client" -type f | wc -l) files; store $stored bytes (ratio $(awk "BEGIN{printf \"%.2f\", $stored/$raw}"))"
echo "  brennavox executable $exe bytes (ratio to the raw build output $(awk "BEGIN{printf \"%.2f\", $exe/$raw}"); without the store $((exe - stored)) bytes)"

echo "== start-up"
"$root/scripts/xvfb.sh" -s "-screen 0 1920x1080x24" dbus-run-session -- python3 "$root/bench/host/startup.py" "$build" "$client" "${RUNS:-7}" 2>/dev/null
