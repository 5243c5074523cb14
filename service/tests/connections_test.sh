#!/usr/bin/env bash
# The real executable at its open-files limit: hundreds of idle connections must neither make the accept
# loop spin nor keep a health check waiting behind them.
set -euo pipefail
exe=$1
dir=$(mktemp -d /tmp/bvx-connections.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
: >"$dir/log" # the log exists before the port is read from it: a child started with & opens it only once scheduled
(ulimit -n 256 && exec "$exe" --port 0 --data "$dir/data") >"$dir/log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$dir/log")
  [ -n "$port" ] && curl -fs "http://127.0.0.1:$port/v1/health" >/dev/null && break
  sleep 0.1
done
[ -n "$port" ] || { echo "service did not start"; cat "$dir/log"; exit 1; }
python3 - "$port" "$pid" <<'PY'
import socket, sys, time, urllib.request
port, pid = int(sys.argv[1]), sys.argv[2]
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(600)]
time.sleep(1)
def cpu_ticks():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
before = cpu_ticks()
start = time.time()
body = urllib.request.urlopen(f"http://127.0.0.1:{port}/v1/health", timeout=1).read()
took = time.time() - start
time.sleep(1)
busy = (cpu_ticks() - before) / 100.0
print(f"health in {took:.3f} s with {len(idle)} idle connections; {busy:.2f} s of CPU over the next second")
assert b'"ok"' in body
assert busy < 0.5, "the service keeps a core busy"
PY
