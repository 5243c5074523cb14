#!/usr/bin/env bash
# Runs every suite of every part, keeps going after a failure, and ends with one line
# "N passed, N failed" totalling them all. Exits non-zero if anything failed.
#
# Suites that share nothing run side by side in lanes, each suite in a network namespace of its own
# (they bind fixed loopback ports: the service's 17800 and others), so that two never meet on a port
# and a busy machine only slows them down. Each suite's output goes to its log, shown in a fixed order
# once every lane has ended. Without the right to make namespaces (not root) the lanes run one after
# the other, outside any namespace.
set -uo pipefail
cd "$(dirname "$0")/.."
reports=build/reports
rm -rf "$reports" && mkdir -p "$reports" build/screenshots
status=0
checks_passed=0
checks_failed=0
logs=$reports/logs
mkdir -p "$logs"
results=$reports/results
: >"$results"
failures=()
started=$SECONDS

step() { printf '\n== %s\n' "$1"; }

netns=0
if unshare -n true 2>/dev/null && command -v ip >/dev/null; then netns=1; fi
# Runs a command in a network namespace of its own with loopback up, its ephemeral ports (the local
# ends of outgoing connections) moved above the fixed ports the suites listen on.
# With peer_link=1: WebRTC leaves loopback out of its candidates and wants a default route, so the
# namespace also gets a private link (a veth pair, both ends in it) holding the default route, and two
# players in it can reach each other. Only the browser tests get it: elsewhere an address outside is
# better refused at once than sent down a link where it waits for nothing.
# shellcheck disable=SC2016 # expanded by the inner shell
namespace_setup='ip link set lo up && sysctl -qw net.ipv4.ip_local_port_range="48000 60999" &&
  if [ "$peer_link" = 1 ]; then
    { ip link add bvx0 type veth peer name bvx1 && ip addr add 10.213.0.1/30 dev bvx0 && ip link set bvx0 up &&
      ip link set bvx1 up && ip route add default dev bvx0; } || echo "no private link: peer-to-peer tests cannot connect" >&2
  fi && exec "$@"'
isolated() {
  if [ "$netns" = 1 ]; then
    peer_link=${peer_link:-0} unshare -n bash -c "$namespace_setup" isolated "$@"
  else
    "$@"
  fi
}

# suite KEY KIND NAME COMMAND...: runs one suite isolated, its output in its own log, and records the
# result. KIND "check" counts the suite as one test; "report" suites write JUnit reports that count.
suite() {
  local key=$1 kind=$2 name=$3
  shift 3
  local log="$logs/$key.log" begin=$SECONDS rc
  isolated "$@" >"$log" 2>&1
  rc=$?
  printf '%s|%s|%s|%s|%s\n' "$key" "$kind" "$rc" "$((SECONDS - begin))" "$name" >>"$results"
  printf -- '-- %s: %s in %ss\n' "$name" "$([ "$rc" -eq 0 ] && echo passed || echo "FAILED (exit $rc)")" "$((SECONDS - begin))"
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

# clang-tidy, the longest check, from the start and at a lower priority: it takes the processor
# only while the other lanes wait (for windows, timers, the network).
lane_tidy() {
  if [ -f build/host/compile_commands.json ] && [ -f build/service/compile_commands.json ]; then
    suite 06-tidy check "clang-tidy" nice -n 10 scripts/check-tidy.py -j "${JOBS:-$(nproc)}"
  fi
}

# The client's checks, then the C++ layout.
lane_checks() {
  suite 01-lint check "format and lint" npm run --silent lint
  suite 02-types check "type check" npm run --silent check
  suite 03-reproducible check "reproducible client build" scripts/check-reproducible.sh
  suite 04-unit report "client unit tests" \
    npx vitest run --reporter=default --reporter=junit --outputFile.junit="$reports/unit.xml"
  suite 05-format check "C and C++ format" scripts/check-format.sh
}

# The host's tests (the window scenarios among them), then the Debian package.
lane_host() {
  if [ -f build/host/CTestTestfile.cmake ]; then
    suite 10-host report "host tests" ctest --test-dir build/host --output-on-failure \
      --output-junit "$PWD/$reports/host.xml" --timeout 300
  fi
  # The Windows build's tests under wine; they mostly wait for wine to start: four at a time.
  if [ -f build/windows/CTestTestfile.cmake ]; then
    suite 12-windows report "windows tests" ctest --test-dir build/windows --output-on-failure -j 4 \
      --output-junit "$PWD/$reports/windows.xml" --timeout 300
  fi
  if [ -f build/host/CPackConfig.cmake ]; then
    suite 11-package check "Debian package: lintian, hardening, install into an empty root, start under Xvfb, removal" \
      bash -c 'make --no-print-directory package-only >/dev/null && e2e/package/run.sh'
  fi
}

# The service's tests, the browser tests against it, then the faults injected into it.
lane_service() {
  if [ -f build/service/CTestTestfile.cmake ]; then
    suite 20-service report "service tests" ctest --test-dir build/service --output-on-failure \
      --output-junit "$PWD/$reports/service.xml" --timeout 300
  fi
  # The browser tests start their own service on 17800; anything already there makes them refuse to run.
  if [ "$netns" = 0 ]; then
    holders=$(port_holders 17800)
    [ -z "$holders" ] || printf 'port 17800 is already taken, by:\n%s\n' "$holders"
  fi
  peer_link=1 suite 21-e2e report "end-to-end tests" env CI=1 npx playwright test
  if [ -x build/service/brennavox-service ]; then
    suite 22-faults check "faults: service killed during writes, full disk, slow and failing answers, service restart under a playing window" \
      e2e/faults/run.sh
  fi
}

lane_desktop() {
  if [ -x build/host/brennavox-test ] && [ -x build/service/brennavox-service ]; then
    suite 30-desktop check "desktop window: media controls, a listening session heard at the output, Up next, one session for two windows, Google sign-in, remembered player, explorer vote, release upload, public pages, statement PDF, player look and outage" e2e/desktop/run.sh
  fi
}

if [ "$netns" = 1 ]; then
  step "suites in five lanes side by side, each suite in a network namespace of its own"
  lane_tidy &
  lane_checks &
  lane_host &
  lane_service &
  lane_desktop &
  wait
else
  step "suites one after the other (no network namespaces without root)"
  lane_checks
  lane_tidy
  lane_host
  lane_service
  lane_desktop
fi
elapsed=$((SECONDS - started))

# Every suite's output, in a fixed order, and the tallies.
while IFS='|' read -r key kind rc seconds name; do
  step "$name (${seconds}s)"
  cat "$logs/$key.log"
  if [ "$rc" -ne 0 ]; then
    status=1
    failures+=("$name|$rc|$logs/$key.log")
  fi
  if [ "$kind" = check ]; then
    if [ "$rc" -eq 0 ]; then checks_passed=$((checks_passed + 1)); else checks_failed=$((checks_failed + 1)); fi
  fi
done < <(sort "$results")

if [ ${#failures[@]} -gt 0 ]; then
  step "what failed (the last lines each printed; whole logs in $logs)"
  for failure in "${failures[@]}"; do
    IFS='|' read -r name rc log <<<"$failure"
    echo "-- $name: exit $rc"
    sed 's/\x1b\[[0-9;]*[a-zA-Z]//g' "$log" | grep -v '^[[:space:]]*$' | tail -n 25 | cut -c1-240
  done | tee "$reports/failures.txt"
fi

step "totals (the suites took ${elapsed}s)"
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
