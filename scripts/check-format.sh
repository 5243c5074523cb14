#!/usr/bin/env bash
# Checks that every C and C++ source of the host, the service and the benchmarks is laid out as
# .clang-format says; prints the files that are not, with the first lines that differ.
# --fix rewrites them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed (apt install clang-format)" >&2; exit 1; }

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'host/*' 'service/*' 'bench/*' | grep -E '\.(c|cc|cpp|h|hpp)$' | grep -v '/third_party/')
if [ "$fix" -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 clang-format -i --style=file
  echo "check-format: ${#files[@]} files formatted"
  exit 0
fi

bad=0
for f in "${files[@]}"; do
  if ! out=$(clang-format --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" -); then
    bad=$((bad + 1))
    printf '%s\n' "$out" | head -n 12
  fi
done
if [ "$bad" -gt 0 ]; then
  echo "check-format: $bad of ${#files[@]} files are not formatted; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
