#!/bin/sh
# Client benchmarks, side by side; timing is printed, never asserted.
set -e
cd "$(dirname "$0")/../.."
exec npx vitest bench --run bench/client "$@"
