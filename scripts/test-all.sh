#!/usr/bin/env bash
# Runs every suite of every part, keeps going after a failure, and ends with one line
# "N passed, N failed" totalling them all. Exits non-zero if anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
reports=build/reports
rm -rf "$reports" && mkdir -p "$reports" build/screenshots
status=0
checks_passed=0
checks_failed=0

logs=$reports/logs
mkdir -p "$logs"
failures=()

step() { printf '\n== %s\n' "$1"; }
# Runs one suite with its output shown and kept in $logs, so that the end of the run can repeat what a
# failed suite printed last (CI shows only part of a long log).
run() {
  local name=$1; shift
  local log
  log="$logs/$(printf '%s' "$name" | tr -cs 'a-zA-Z0-9' '-' | cut -c1-40).log"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || failures+=("$name|$rc|$log")
  return "$rc"
}
# A check without its own test report counts as one test.
check() {
  local name=$1; shift
  step "$name"
  if run "$name" "$@"; then checks_passed=$((checks_passed + 1)); else checks_failed=$((checks_failed + 1)); status=1; fi
}
# Who listens on a loopback TCP port, if anyone: "pid command line" lines (nothing when it is free).
port_holders() {
  python3 - "$1" <<'PY'
import os, sys
port = int(sys.argv[1])
inodes = set()
for table in ("/proc/net/tcp", "/proc/net/tcp6"):
    try:
        rows = open(table).read().splitlines()[1:]
    except OSError:
        continue
    for row in rows:
        f = row.split()
        if int(f[1].rsplit(":", 1)[1], 16) == port and f[3] == "0A":
            inodes.add(f[9])
wanted = {f"socket:[{i}]" for i in inodes}
found = False
for pid in filter(str.isdigit, os.listdir("/proc") if wanted else []):
    try:
        if any(os.readlink(f"/proc/{pid}/fd/{fd}") in wanted for fd in os.listdir(f"/proc/{pid}/fd")):
            cmd = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode(errors="replace")
            print(pid, cmd.strip())
            found = True
    except OSError:
        pass
if inodes and not found:
    print("a process this user cannot see")
PY
}

check "format and lint" npm run --silent lint
check "C and C++ format" scripts/check-format.sh
check "type check" npm run --silent check
check "reproducible client build" scripts/check-reproducible.sh

step "client unit tests"
run "client unit tests" \
  npx vitest run --reporter=default --reporter=junit --outputFile.junit="$reports/unit.xml" || status=1

for project in host service; do
  if [ -f "build/$project/CTestTestfile.cmake" ]; then
    step "$project tests"
    run "$project tests" ctest --test-dir "build/$project" --output-on-failure \
      --output-junit "$PWD/$reports/$project.xml" --timeout 300 || status=1
  fi
done

step "end-to-end tests"
# The browser tests start their own service on 47800; anything already there makes them refuse to run.
holders=$(port_holders 47800)
[ -z "$holders" ] || printf 'port 47800 is already taken, by:\n%s\n' "$holders"
run "end-to-end tests" env CI=1 npx playwright test || status=1

if [ -x build/host/brennavox-test ] && [ -x build/service/brennavox-service ]; then
  check "desktop window: media controls, Up next, one session for two windows, Google sign-in, remembered player, explorer vote, release upload, public pages, statement PDF, player look and outage" e2e/desktop/run.sh
fi

if [ -x build/service/brennavox-service ]; then
  check "faults: service killed during writes, full disk, slow and failing answers, service restart under a playing window" \
    e2e/faults/run.sh
fi

if [ -f build/host/CPackConfig.cmake ]; then
  check "Debian package: lintian, install into an empty root, start under Xvfb, removal" \
    bash -c 'make --no-print-directory package-only >/dev/null && e2e/package/run.sh'
fi

if [ ${#failures[@]} -gt 0 ]; then
  step "what failed (the last lines each printed; whole logs in $logs)"
  for failure in "${failures[@]}"; do
    IFS='|' read -r name rc log <<<"$failure"
    echo "-- $name: exit $rc"
    sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' "$log" | grep -v '^[[:space:]]*$' | tail -n 25 | cut -c1-240
  done | tee "$reports/failures.txt"
fi

step "totals"
read -r passed failed skipped < <(node scripts/junit-totals.mjs "$reports"/*.xml)
passed=$((passed + checks_passed))
failed=$((failed + checks_failed))
[ "$failed" -gt 0 ] && status=1
if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failed failed, $skipped skipped"
else
  echo "$passed passed, $failed failed"
fi
exit $status
