#!/usr/bin/env bash
# Serves the built client on 127.0.0.1:17800 for the browser tests: the reference service with a fresh
# data folder and the demo catalogue when it is built, a plain static server otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${E2E_PORT:-17800}
service=build/service/brennavox-service
if [ -x "$service" ]; then
  data=$(mktemp -d /tmp/brennavox-e2e.XXXXXX)
  echo "e2e: reference service on port $port, data in $data"
  # Test settings of the listening flows: an account about to run out of BVX, and audio addresses that
  # expire within a test (the player refreshes them; every other flow just asks for fresh ones). The
  # explorer has an account of its own that runs out, so that the reward it votes for does not change
  # the balance the listening flows start from. Explorer flows hear 1-second samples, so a vote may come
  # 2 seconds after its match.
  exec "$service" --port "$port" --data "$data" --seed demo --client build/client --google-stand-in on \
    --seed-account "${E2E_LOW_BALANCE_ACCOUNT:-low.balance@brennavox.local=0.012}" \
    --seed-account "${E2E_BLOCKED_VOTER_ACCOUNT:-blocked.voter@brennavox.local=0.003}" \
    --audio-url-ttl "${E2E_AUDIO_URL_TTL:-12}" --vote-wait-ms "${E2E_VOTE_WAIT_MS:-2000}"
fi
echo "e2e: static client server on port $port"
exec node scripts/serve-client.mjs build/client "$port"
