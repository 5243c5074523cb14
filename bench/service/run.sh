#!/usr/bin/env bash
# Builds and runs the service benchmark: listening sockets, then HTTP throughput with wrk.
# Usage: bench/service/run.sh [--connections N] [--seconds S] [--wrk-seconds S]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S service -B build/service -DBRENNAVOX_SERVICE_BENCH=ON >/dev/null
cmake --build build/service -j2 --target brennavox-service listening_bench
exec build/service/listening_bench --service build/service/brennavox-service \
  --media-cache build/service/media-cache "$@"
