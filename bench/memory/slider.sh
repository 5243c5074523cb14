#!/usr/bin/env bash
# What a range input's fill costs the web process per change, the app's slider against the look it
# replaced, side by side in one window (see slider_restyle.py). Needs build/host (test build).
# Usage: bench/memory/slider.sh [UPDATES] (default 2000)
set -euo pipefail
cd "$(dirname "$0")/../.."
. e2e/desktop/window.sh "$@"
private_profile "$tmp"
start_webdriver "$tmp/webdriver.log"
python3 bench/memory/slider_restyle.py build/host/brennavox-test "$port" "${1:-2000}"
