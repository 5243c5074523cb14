#!/usr/bin/env bash
# The same commit must build byte-identical client output: build a second time into a scratch
# folder and compare with build/client.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
set -a && . "config/${TARGET:-local}.env" && set +a
BRENNAVOX_CLIENT_OUT="$scratch/client" npx vite build --logLevel silent >/dev/null
if diff -r build/client "$scratch/client" >/dev/null; then
  echo "client build is reproducible ($(find build/client -type f | wc -l) files)"
else
  echo "client build differs between two builds of the same commit:" >&2
  diff -rq build/client "$scratch/client" >&2 || true
  exit 1
fi
