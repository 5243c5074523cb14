#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for SECONDS (default 60) from its
# seed corpus in bench/fuzz/corpus/<target>/. New inputs collect in build/fuzz/corpus/<target>/, crash
# inputs in build/fuzz/crashes/<target>/. Ends with executions per second and coverage per target.
# Usage: bench/fuzz/run.sh [SECONDS] [TARGET...]
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
for project in host service; do
  cmake -S bench/fuzz/$project -B build/fuzz/$project -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null || exit 1
  cmake --build build/fuzz/$project -j "${JOBS:-2}" >build/fuzz/$project.build.log 2>&1 ||
    { tail -30 build/fuzz/$project.build.log; exit 1; }
done

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(asset_store router json_body cookie heartbeat bencode multipart)
summary=build/fuzz/summary.txt
printf '%-12s %10s %8s %8s %s\n' target execs/s cov ft result >"$summary"
status=0
for t in "${targets[@]}"; do
  bin=build/fuzz/service/fuzz_$t
  [ "$t" = asset_store ] && bin=build/fuzz/host/fuzz_$t
  work=build/fuzz/corpus/$t crashes=build/fuzz/crashes/$t
  mkdir -p "$work" "$crashes"
  echo "== $t (${seconds}s)"
  # Leaks in one input would otherwise be reported only at exit; -detect_leaks stays on.
  "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$crashes/" "$work" "bench/fuzz/corpus/$t" >"build/fuzz/$t.log" 2>&1
  rc=$?
  last=$(grep -E '^#[0-9]+' "build/fuzz/$t.log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "build/fuzz/$t.log")
  result=ok
  if [ $rc -ne 0 ]; then
    result="CRASH ($(ls "$crashes" | head -1))"
    status=1
    grep -E 'ERROR|SUMMARY|runtime error|^500' "build/fuzz/$t.log" | head -5
  fi
  printf '%-12s %10s %8s %8s %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result" >>"$summary"
done
echo
cat "$summary"
exit $status
