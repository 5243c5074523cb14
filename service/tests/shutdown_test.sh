#!/usr/bin/env bash
# The real executable: starts on a free port with a new data folder, keeps what was written across a
# SIGTERM, and comes back with the same data.
set -euo pipefail
exe=$1
dir=$(mktemp -d /tmp/bvx-shutdown.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
start() {
  : >"$dir/log" # the log exists before the port is read from it: a child started with & opens it only once scheduled
  "$exe" --port 0 --data "$dir/data" >"$dir/log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$dir/log")
    [ -n "$port" ] && curl -fs "http://127.0.0.1:$port/v1/health" >/dev/null && return 0
    sleep 0.1
  done
  echo "service did not start"; cat "$dir/log"; exit 1
}
start
curl -fs -X POST "http://127.0.0.1:$port/v1/auth/register" -H 'Content-Type: application/json' \
  -d '{"email":"kept@example.org","password":"Str0ng!Password","username":"kept","first_name":"K","last_name":"P","gender":"PRIVATE","day_of_birth":"1990-01-01","referral_code":""}' >/dev/null
kill -TERM "$pid"
wait "$pid"  # exits 0 after a graceful stop
start
code=$(curl -s -o /dev/null -w '%{http_code}' -X POST "http://127.0.0.1:$port/v1/auth/login" \
  -H 'Content-Type: application/json' -d '{"email":"kept@example.org","password":"Str0ng!Password"}')
[ "$code" = 200 ] || { echo "login after restart: $code"; exit 1; }
echo "kept across restart"
