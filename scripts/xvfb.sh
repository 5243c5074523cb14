#!/usr/bin/env bash
# Runs a command under an X server of its own: scripts/xvfb.sh [-s "SERVER ARGUMENTS"] [--] COMMAND...
# What `xvfb-run -a` does, without its race: xvfb-run picks a display number whose lock file is
# missing, and two scripts starting at once can pick the same one. Here each number is tried by the
# server itself, whose lock file (/tmp/.X<n>-lock, made atomically) decides: a number another server
# holds makes it exit at once, and the next is tried. (Xvfb -displayfd is no substitute: it takes no
# lock and only sees the sockets of its own network namespace, so servers in two namespaces both took
# :0, and the web engine's sandboxed processes, which use the socket file, met the other one.)
# The command gets DISPLAY and an XAUTHORITY with the server's cookie; the server ends with the
# command, whose exit status this returns.
set -uo pipefail

server_args="-screen 0 1600x1000x24"
if [ "${1:-}" = -s ]; then server_args=$2; shift 2; fi
[ "${1:-}" = -- ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [-s \"SERVER ARGUMENTS\"] [--] COMMAND..." >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/brennavox-xvfb.XXXXXX")
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server reads its cookie from the file at start, whatever display the entry names.
cookie=$(mcookie)
touch "$dir/server" "$dir/client"
xauth -q -f "$dir/server" add :0 . "$cookie"
# The server tells its parent it is ready with SIGUSR1 when it starts with that signal ignored.
ready=0
trap 'ready=1' USR1
number=""
for n in $(seq 10 599); do
  # shellcheck disable=SC2086 # the server's arguments are words
  (trap '' USR1 && exec Xvfb ":$n" -nolisten tcp -auth "$dir/server" $server_args) 2>"$dir/xvfb.log" &
  xvfb=$!
  for _ in $(seq 1 1200); do
    [ "$ready" = 1 ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if [ "$ready" = 1 ]; then number=$n; break; fi
  wait "$xvfb" 2>/dev/null
  xvfb=""
  # Another server holds this number (its lock file, or its socket in this namespace): try the next.
  grep -Eq 'already active|Cannot establish any listening sockets' "$dir/xvfb.log" && continue
  break
done
# It signals again at each reset (its last client gone): from now on that means nothing. (A trap, not
# an ignored signal, which the command would inherit.)
trap : USR1
if [ -z "$number" ]; then
  echo "xvfb: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$number XAUTHORITY=$dir/client
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
"$@"
