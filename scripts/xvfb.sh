#!/usr/bin/env bash
# Runs a command under an X server of its own: scripts/xvfb.sh [-s "SERVER ARGUMENTS"] [--] COMMAND...
# What `xvfb-run -a` does, without its race: xvfb-run picks a display number that looks free and two
# scripts starting at once can pick the same one, while here the server itself takes a free number
# (its lock file decides) and writes it back (-displayfd). The command gets DISPLAY and an XAUTHORITY
# with the server's cookie; the server ends with the command, whose exit status this returns.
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
mkfifo "$dir/display"
# shellcheck disable=SC2086 # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp -auth "$dir/server" $server_args 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
number=""
read -r -t 60 number <"$dir/display"
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  echo "xvfb: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$number XAUTHORITY=$dir/client
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
"$@"
