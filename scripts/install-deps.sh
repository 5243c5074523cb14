#!/usr/bin/env bash
# Installs what the build and the tests need, idempotently: Debian packages by name, then the
# client's npm packages from package-lock.json. Safe to run again; it only acts on what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

want=$(grep -v '^\s*#' scripts/apt-packages.txt | grep -v '^\s*$' | tr '\n' ' ')
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "install-deps: installing Debian packages:$missing"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The client tool chain needs Node.js 20 or newer. Debian 12 carries 18: then Node.js 20 comes from
# the npm registry (the `node` package), with Debian's npm, into npm's global prefix (/usr/local).
node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
if ! command -v node >/dev/null || [ "$(node_major)" -lt 20 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if ! command -v npm >/dev/null; then
    echo "install-deps: installing Debian packages: nodejs npm"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
  echo "install-deps: Node.js $(node --version 2>/dev/null || echo "is missing"); installing Node.js 20 from the npm registry"
  $SUDO npm install -g --no-audit --no-fund --loglevel=error node@20
  PATH="$(npm prefix -g)/bin:$PATH"
  hash -r
  if [ "$(node_major)" -lt 20 ]; then
    echo "install-deps: Node.js 20 or newer is required (found: $(node --version 2>/dev/null || echo none));" \
      "see \"Node.js 20 on Debian 12\" in README.md" >&2
    exit 1
  fi
  echo "install-deps: now using Node.js $(node --version) from $(command -v node)"
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.install-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "install-deps: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
