#!/usr/bin/env bash
# The service (serving the built client) behind the fault proxy: the proxy takes the client's
# configured address 127.0.0.1:17800, the service sits on 17801 and names the proxy as its public
# address, so signed links go through the proxy too.
set -euo pipefail
cd "$(dirname "$0")/../.."
data=$(mktemp -d /tmp/brennavox-faults.XXXXXX)
build/service/brennavox-service --port 17801 --public-url http://127.0.0.1:17800 --data "$data" --seed demo \
  --client build/client --origin http://127.0.0.1:17800 &
service=$!
trap 'kill $service 2>/dev/null; rm -rf "$data"' EXIT
SERVICE_PORT=17801 LISTEN_PORT=17800 node e2e/faults/fault-proxy.mjs
