#!/usr/bin/env bash
# Runs a cross-built program under wine in a prefix of the build's own (WINEPREFIX, made on first
# use), without wine's own diagnostics; exit code and output are the program's.
set -euo pipefail
build_dir=${BRENNAVOX_WINE_BUILD_DIR:-$(cd "$(dirname "$1")" && while [ ! -f CMakeCache.txt ] && [ "$PWD" != / ]; do cd ..; done; pwd)}
export WINEPREFIX=${WINEPREFIX:-$build_dir/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# One wineserver per prefix; runs started side by side share it. It is kept for 10 s after its last
# program ends: by default it leaves at once, and a program starting just then finds it gone
# ("wine client error:0: recvmsg: Connection reset by peer").
mkdir -p "$WINEPREFIX"
# The first program in a new prefix makes it (wineboot): programs started beside it would meet a prefix
# half made, so one makes it while the others wait.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$WINEPREFIX/.made.lock"
fi
wineserver -p10 >/dev/null 2>&1 || true # already running: it stays
exec wine "$@"
