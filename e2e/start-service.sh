#!/usr/bin/env bash
# Serves the built client on 127.0.0.1:47800 for the browser tests: the reference service with a fresh
# data folder and the demo catalogue when it is built, a plain static server otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${E2E_PORT:-47800}
service=build/service/brennavox-service
if [ -x "$service" ]; then
  data=$(mktemp -d /tmp/brennavox-e2e.XXXXXX)
  echo "e2e: reference service on port $port, data in $data"
  exec "$service" --port "$port" --data "$data" --seed demo --client build/client
fi
echo "e2e: static client server on port $port"
exec node scripts/serve-client.mjs build/client "$port"
