#!/usr/bin/env bash
# The real desktop window against the reference service, under Xvfb and a private session bus:
# listening in the window reaches the system media controls, the Up next panel reorders by pointer
# drag and plays a clicked row, a liked list of 2,000 tracks keeps only the rows near the view in the
# document as it scrolls and as Tab walks through it, two starts share one session, and
# Google sign-in (the service's stand-in) comes back to the window signed in, a restart finds the
# player and the address where the listener left them, one explorer vote (with the demo's invitation
# before it), a release uploaded through the window's file chooser, the public pages with a legal PDF
# saved, the account area with a statement PDF saved through the window's download path, the date
# drop-downs' painted contrast and GTK's dark menu, the overlays opened and left by keys at both
# sizes, a few minutes of listening as a person listens, heard at the window's own sound output, and the
# player's look at the default and the minimum size, with the offline banner while the service is
# gone. Needs build/host (test build) and build/service.
# Usage: e2e/desktop/run.sh [NAME...] with the names of the case list below (all when none is named)
set -euo pipefail
cd "$(dirname "$0")/../.."
. e2e/desktop/window.sh "$@"
private_profile "$tmp"
start_pulse "$tmp"

service_cmd="build/service/brennavox-service --port 17800 --data $tmp/service --seed demo --google-stand-in on"
$service_cmd >"$tmp/service.log" 2>&1 &
pids+=($!)
# The look test stops the service and starts it again with the same command.
export BRENNAVOX_SERVICE_PID=$! BRENNAVOX_SERVICE_CMD="$service_cmd"
start_webdriver "$tmp/webdriver.log"
for _ in $(seq 1 1500); do
  curl -fsS -o /dev/null http://127.0.0.1:17800/v1/health 2>/dev/null && break
  sleep 0.2
done
curl -fsS -o /dev/null http://127.0.0.1:17800/v1/health || { tail "$tmp/service.log"; exit 1; }
# What answers must be this run's service, not one left on the port by something else.
kill -0 "$BRENNAVOX_SERVICE_PID" 2>/dev/null || {
  echo "the service exited, and something else answers on 17800:" >&2
  tail "$tmp/service.log" >&2
  exit 1
}

mkdir -p build/screenshots
status=0
# look stops the service and starts it again: it runs last.
for name in "${@:-listening session queue longlist sessions google remember explorer creator controls overlays pages statement look}"; do
  for test in $name; do
    case "$test" in
      listening) args=(e2e/desktop/listening_window.py build/host/brennavox-test "$port") ;;
      longlist) args=(e2e/desktop/long_list_window.py build/host/brennavox-test "$port") ;;
      queue) args=(e2e/desktop/queue_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      sessions) args=(e2e/desktop/session_windows.py build/host/brennavox-test "$port" build/screenshots) ;;
      google) args=(e2e/desktop/google_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      session) args=(e2e/desktop/listener_session.py build/host/brennavox-test "$port" build/screenshots) ;;
      look) args=(e2e/desktop/look_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      # Every main screen at both sizes, for a person to look at (run by name).
      screens) args=(e2e/desktop/screens_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      remember) args=(e2e/desktop/remember_window.py build/host/brennavox-test "$port") ;;
      pages) args=(e2e/desktop/pages_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      statement) args=(e2e/desktop/statement_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      explorer) args=(e2e/desktop/explorer_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      creator) args=(e2e/desktop/creator_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      overlays) args=(e2e/desktop/overlays_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      controls) args=(e2e/desktop/controls_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      # The fault suite's window test (e2e/faults/run.sh runs it; not among the defaults).
      restart) args=(e2e/faults/restart_window.py build/host/brennavox-test "$port" build/screenshots) ;;
      *) echo "unknown desktop test $test" >&2; exit 2 ;;
    esac
    # BRENNAVOX_SESSION_RUNS=N plays the listening session N times in a row (once by default).
    runs=1
    [ "$test" = session ] && runs=${BRENNAVOX_SESSION_RUNS:-1}
    for run in $(seq 1 "$runs"); do
      label=$test
      [ "$runs" -gt 1 ] && label="$test ($run of $runs)"
      if python3 "${args[@]}"; then
        echo "desktop $label: passed"
      else
        echo "desktop $label: FAILED" >&2
        tail -20 "$tmp/webdriver.log" >&2 || true
        status=1
      fi
    done
  done
done
exit $status
