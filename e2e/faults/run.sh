#!/usr/bin/env bash
# The fault suite: faults injected on purpose into the reference service and the window.
#   kill      SIGKILL during writes; integrity and every acknowledged write after a restart
#   disk      a full disk (tmpfs) under the data folder
#   proxy     slow, cut and failing answers through a delaying proxy, in the browser
#   restart   SIGKILL and restart of the service while a track plays in the window
# Needs build/service (and build/host for restart, the client build for proxy); mounting a tmpfs
# needs root. Usage: e2e/faults/run.sh [kill] [disk] [proxy] [restart] (all when none is named)
set -uo pipefail
cd "$(dirname "$0")/../.."
status=0
for test in ${@:-kill disk proxy restart}; do
  case "$test" in
    kill) cmd=(node --experimental-websocket --no-warnings e2e/faults/kill_writes.mjs) ;;
    disk) cmd=(node --experimental-websocket --no-warnings e2e/faults/disk_full.mjs) ;;
    proxy) cmd=(npx playwright test --config e2e/faults/playwright.config.ts) ;;
    restart) cmd=(e2e/desktop/run.sh restart) ;;
    *) echo "unknown fault test $test" >&2; exit 2 ;;
  esac
  echo "== fault: $test"
  if timeout 600 "${cmd[@]}"; then echo "fault $test: passed"; else echo "fault $test: FAILED" >&2; status=1; fi
done
exit $status
