#!/usr/bin/env bash
# The host's and the service's CTest suites built with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (make sanitize). Any report fails its test: UBSan halts on the first finding and
# ASan/LSan exit non-zero. Reports go to build/reports/*-sanitize.xml when that folder exists.
set -uo pipefail
cd "$(dirname "$0")/.."
: "${ASAN_OPTIONS:=detect_leaks=1:check_initialization_order=1:strict_init_order=1}"
: "${LSAN_OPTIONS:=suppressions=$PWD/scripts/sanitize/lsan.supp:print_suppressions=0}"
: "${UBSAN_OPTIONS:=print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
status=0
for project in host service; do
  dir=build/sanitize/$project
  [ -f "$dir/CTestTestfile.cmake" ] || { echo "no sanitizer build in $dir (make sanitize)" >&2; status=1; continue; }
  junit=()
  [ -d build/reports ] && junit=(--output-junit "$PWD/build/reports/$project-sanitize.xml")
  echo "== $project tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 "${junit[@]}" || status=1
done
exit $status
