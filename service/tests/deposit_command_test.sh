#!/usr/bin/env bash
# The real executable: the administrator's deposit command writes to the data folder of a running service,
# whose periodic scan credits the deposit and pushes it to the balance.
set -euo pipefail
exe=$1
dir=$(mktemp -d /tmp/bvx-deposit.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
: >"$dir/log" # the log exists before the port is read from it: a child started with & opens it only once scheduled
"$exe" --port 0 --data "$dir/data" --deposit-scan-interval 1 >"$dir/log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\).*|\1|p' "$dir/log")
  [ -n "$port" ] && curl -fs "http://127.0.0.1:$port/v1/health" >/dev/null && break
  sleep 0.1
done
[ -n "${port:-}" ] || { echo "service did not start"; cat "$dir/log"; exit 1; }
base="http://127.0.0.1:$port/v1"
curl -fs -X POST "$base/auth/register" -H 'Content-Type: application/json' \
  -d '{"email":"payer@example.org","password":"Str0ng!Password","username":"payer","first_name":"P","last_name":"Y","gender":"PRIVATE","day_of_birth":"1990-01-01","referral_code":""}' >/dev/null
token=$(curl -fs -X POST "$base/auth/login" -H 'Content-Type: application/json' \
  -d '{"email":"payer@example.org","password":"Str0ng!Password"}' | sed -n 's/.*"access_token":\["\([^"]*\)".*/\1/p')
address=$(curl -fs "$base/profile/polygon-testnet-wallet" -H "Authorization: Bearer $token" |
  sed -n 's/.*"address":"\(0x[0-9a-f]*\)".*/\1/p')
[ -n "$address" ] || { echo "no deposit address"; exit 1; }

"$exe" deposit "$address" 2.5 --data "$dir/data"
if "$exe" deposit nobody@example.org 1 --data "$dir/data" 2>/dev/null; then echo "deposit to no account accepted"; exit 1; fi
if "$exe" deposit "$address" 1 --data "$dir/typo" 2>/dev/null || [ -e "$dir/typo" ]; then echo "a missing data folder was made"; exit 1; fi
if "$exe" deposit "$address" 1.0000000000000000001 --data "$dir/data" 2>/dev/null; then echo "19 decimals accepted"; exit 1; fi

for _ in $(seq 50); do
  balance=$(curl -fs "$base/user/balance" -H "Authorization: Bearer $token" | sed -n 's/.*"balance":"\([0-9]*\)".*/\1/p')
  [ "$balance" = 12500000000000000000 ] && { echo "credited: $balance"; exit 0; }
  sleep 0.2
done
echo "deposit not credited: balance $balance"; cat "$dir/log"; exit 1
