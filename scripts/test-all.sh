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

step() { printf '\n== %s\n' "$1"; }
# A check without its own test report counts as one test.
check() {
  local name=$1; shift
  step "$name"
  if "$@"; then checks_passed=$((checks_passed + 1)); else checks_failed=$((checks_failed + 1)); status=1; fi
}

check "format and lint" npm run --silent lint
check "type check" npm run --silent check
check "reproducible client build" scripts/check-reproducible.sh

step "client unit tests"
npx vitest run --reporter=default --reporter=junit --outputFile.junit="$reports/unit.xml" || status=1

for project in host service; do
  if [ -f "build/$project/CTestTestfile.cmake" ]; then
    step "$project tests"
    ctest --test-dir "build/$project" --output-on-failure --output-junit "$PWD/$reports/$project.xml" \
      --timeout 300 || status=1
  fi
done

step "end-to-end tests"
CI=1 npx playwright test || status=1

if [ -x build/host/brennavox-test ] && [ -x build/service/brennavox-service ]; then
  check "desktop window: media controls, one session for two windows, Google sign-in, remembered player, explorer vote, release upload, public pages, statement PDF, player look and outage" e2e/desktop/run.sh
fi

if [ -x build/service/brennavox-service ]; then
  check "faults: service killed during writes, full disk, slow and failing answers, service restart under a playing window" \
    e2e/faults/run.sh
fi

if [ -f build/host/CPackConfig.cmake ]; then
  check "Debian package: lintian, install into an empty root, start under Xvfb, removal" \
    bash -c 'make --no-print-directory package-only >/dev/null && e2e/package/run.sh'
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
