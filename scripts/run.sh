#!/usr/bin/env bash
# `make run`: starts the reference service with the demo catalogue, then opens the desktop window.
# Without a display the window runs under Xvfb, a screenshot is saved, and everything stops again.
set -euo pipefail
cd "$(dirname "$0")/.."
port=17800
data=${BRENNAVOX_DATA:-$PWD/.data/run}
service=build/service/brennavox-service
host=build/host/brennavox
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

wait_for() { # url, seconds
  for _ in $(seq 1 "$(( $2 * 5 ))"); do
    curl -fsS -o /dev/null "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

if curl -fsS -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null; then
  echo "run: something already answers on port $port; stop it first" >&2
  exit 1
fi

if [ -x "$service" ]; then
  mkdir -p "$data"
  seed=()
  [ -e "$data/.seeded" ] || seed=(--seed demo)
  echo "run: reference service on http://127.0.0.1:$port (data in $data)"
  # The local Google sign-in stand-in is for this demo on loopback only (the service refuses it elsewhere).
  # The download page's Windows installer, when the Windows host is built.
  installer=()
  [ -f build/windows/brennavox-setup.exe ] && installer=(--installer build/windows/brennavox-setup.exe)
  "$service" --port "$port" --data "$data" "${seed[@]}" "${installer[@]}" --client build/client --google-stand-in on &
  pids+=($!)
  wait_for "http://127.0.0.1:$port/v1/health" 120 || { echo "run: the service did not start" >&2; exit 1; }
  touch "$data/.seeded"
else
  echo "run: serving the built client on http://127.0.0.1:$port/"
  node scripts/serve-client.mjs build/client "$port" &
  pids+=($!)
  wait_for "http://127.0.0.1:$port/" 20
fi

if [ ! -x "$host" ]; then
  echo "run: open http://127.0.0.1:$port/ in a browser; Ctrl-C stops."
  wait
  exit 0
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: opening the Brennavox window"
  "$host"
  exit $?
fi

# No display: a virtual one, a screenshot of the window, then stop.
shot=build/screenshots/window.png
mkdir -p "$(dirname "$shot")"
echo "run: no display; starting the window under Xvfb"
scripts/xvfb.sh -s "-screen 0 1600x1000x24" dbus-run-session -- bash -c '
  "$0" & app=$!
  for _ in $(seq 1 100); do
    xdotool search --name "^Brennavox$" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep "${BRENNAVOX_SHOT_DELAY:-6}"
  window=$(xdotool search --onlyvisible --name "^Brennavox$" | head -n 1)
  import -window "${window:-root}" "$1" || import -window root "$1"
  kill $app 2>/dev/null; wait $app 2>/dev/null || true
' "$host" "$shot" </dev/null >build/run-window.log 2>&1
echo "run: screenshot of the window saved to $shot"
