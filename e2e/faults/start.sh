#!/usr/bin/env bash
# The service (serving the built client) behind the fault proxy: the proxy takes the client's
# configured address 127.0.0.1:47800, the service sits on 47801 and names the proxy as its public
# address, so signed links go through the proxy too.
set -euo pipefail
cd "$(dirname "$0")/../.."
data=$(mktemp -d /tmp/brennavox-faults.XXXXXX)
build/service/brennavox-service --port 47801 --public-url http://127.0.0.1:47800 --data "$data" --seed demo \
  --client build/client --origin http://127.0.0.1:47800 &
service=$!
trap 'kill $service 2>/dev/null; rm -rf "$data"' EXIT
SERVICE_PORT=47801 LISTEN_PORT=47800 node e2e/faults/fault-proxy.mjs
