#!/usr/bin/env bash
# Runs a cross-built program under wine with a display of its own (Xvfb) and a wine prefix kept for
# such runs: a wineserver remembers the display of the program that started it, so windowed runs
# share none with the display-less unit tests. The prefix's wineserver is ended afterwards, so that
# the next run starts with its own display.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$1
shift
export WINEPREFIX=$build_dir/wine-prefix-display
xvfb-run -a "$here/../../cmake/wine-run.sh" "$@"
rc=$?
wineserver -k 2>/dev/null
exit $rc
