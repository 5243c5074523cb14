#!/usr/bin/env bash
# Runs a cross-built program under wine in a prefix of the build's own (WINEPREFIX, made on first
# use), without wine's own diagnostics; exit code and output are the program's.
set -euo pipefail
build_dir=${BRENNAVOX_WINE_BUILD_DIR:-$(cd "$(dirname "$1")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)}
export WINEPREFIX=${WINEPREFIX:-$build_dir/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# One wineserver per prefix; runs started side by side share it.
mkdir -p "$WINEPREFIX"
exec wine "$@"
