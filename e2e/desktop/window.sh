# What the scripts that drive the real window share (the desktop suite, the memory benches), sourced
# from the repository's root with their arguments (`. e2e/desktop/window.sh "$@"`): each runs under its
# own Xvfb screen and session bus, in a private folder whose processes end with the script, and drives
# the window's test build through WebKitWebDriver.

# The calling script runs again under Xvfb and a session bus of its own, before anything is made.
if [ "${BRENNAVOX_WINDOW_INNER:-}" != "$0" ]; then
  export BRENNAVOX_WINDOW_INNER=$0
  exec scripts/xvfb.sh -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

# A private folder in $tmp; every pid added to `pids` is ended, and the folder removed, on exit.
tmp=$(mktemp -d /tmp/brennavox-window.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The window's web processes may still be writing their caches as they exit.
  rm -rf "$tmp" 2>/dev/null || { sleep 1; rm -rf "$tmp"; } || true
}
trap cleanup EXIT

# Data, cache and runtime folders of the window's own under DIR, so it starts signed out, uncached.
private_profile() {
  export XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache XDG_RUNTIME_DIR=$1/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# Starts WebKitWebDriver on a random port, logging to LOG: sets `port` and `driver`.
start_webdriver() {
  # Below the kernel's ephemeral range (from 32768), so no outgoing connection's local end holds it.
  port=$((20000 + RANDOM % 10000))
  WebKitWebDriver --port="$port" >"$1" 2>&1 &
  driver=$!
  pids+=("$driver")
  sleep 0.5
}

# A sound server of the window's own with one null sink ("out"), so that what the window plays can be
# recorded from out.monitor (e2e/desktop/ear.py). Its socket is in the runtime folder under DIR, which
# the web processes' sandbox lets them reach through PULSE_SERVER; -n loads only the modules named
# (as root, without --system, which runs a system-wide server instead). Sets PULSE_SERVER.
start_pulse() {
  local run=$1/run
  mkdir -p "$run/pulse" "$1/pulse-home" && chmod 700 "$run" "$run/pulse"
  HOME=$1/pulse-home pulseaudio -n --daemonize=no --exit-idle-time=-1 --realtime=no --use-pid-file=no \
    --log-target=file:"$1/pulse.log" \
    -L "module-native-protocol-unix socket=$run/pulse/native auth-anonymous=1" \
    -L "module-null-sink sink_name=out" -L module-always-sink &
  pids+=($!)
  export PULSE_SERVER=unix:$run/pulse/native
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "the sound server did not start:" >&2
  cat "$1/pulse.log" >&2
  return 1
}
