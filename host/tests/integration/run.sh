#!/usr/bin/env bash
# Black-box tests of the real window: run.sh SCENARIO BUILD_DIR
# Each scenario starts its own X server (scripts/xvfb.sh) and, unless it is about a missing bus, its own
# session bus (dbus-run-session), with a private home so profiles never mix.
set -uo pipefail

scenario=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
shots="$build/screenshots"
mkdir -p "$shots"
# Slower builds (the sanitizer build) stretch every limit below by this whole factor; fixed settling
# pauses stay as they are.
scale=${BRENNAVOX_TIMEOUT_SCALE:-1}
[[ "$scale" =~ ^[1-9][0-9]*$ ]] || { echo "BRENNAVOX_TIMEOUT_SCALE must be a whole number, not $scale" >&2; exit 2; }

if [ "${BRENNAVOX_IT_INNER:-}" != 1 ]; then
  export BRENNAVOX_IT_INNER=1
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/brennavox-it.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
  export XDG_RUNTIME_DIR="$tmp/run" IT_TMP="$tmp"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  xvfb=("$here/../../../scripts/xvfb.sh" -s "-screen 0 1920x1080x24")
  if [ "$scenario" = no_session_bus ]; then
    DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-such-bus" timeout $((120 * scale)) "${xvfb[@]}" "$0" "$@"
  else
    timeout $((120 * scale)) "${xvfb[@]}" dbus-run-session -- "$0" "$@"
  fi
  exit $?
fi

# A failure shows the end of the latest log of the window, where a sanitizer report or a warning would be.
fail() {
  echo "FAIL: $*" >&2
  local log
  log=$(ls -t "$IT_TMP"/*.log 2>/dev/null | head -1)
  [ -z "$log" ] || grep -v Gtk-DEBUG "$log" | tail -30 >&2
  exit 1
}
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; }
trap cleanup EXIT

# Waits until CONDITION (a shell snippet) holds, for at most $2 seconds.
wait_for() {
  local condition=$1 limit=${2:-20} i
  for ((i = 0; i < limit * scale * 10; i++)); do
    eval "$condition" && return 0
    sleep 0.1
  done
  return 1
}

window_of() { xdotool search --sync --onlyvisible --pid "$1" --name '^Brennavox$' 2>/dev/null | head -1; }
# The visible windows of process $1, one a line. xdotool dies of an X error (BadWindow) when a window it
# walks is destroyed under it, as a closing one is: then it is asked again.
windows_of() {
  local out i
  for ((i = 0; i < 50; i++)); do
    out=$(xdotool search --onlyvisible --pid "$1" --name '^Brennavox$' 2>"$IT_TMP/xdotool.err")
    if ! grep -q 'X Error' "$IT_TMP/xdotool.err"; then
      [ -z "$out" ] || echo "$out"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'; }
screenshot() { import -window root "$shots/$1.png" && echo "screenshot: $shots/$1.png"; }
# Distinct colours in the window's area of the last screenshot.
colours() { convert "$shots/$1.png" -crop "$2" +repage -format '%k' info:; }
dump_of() { grep -m1 '^DUMP ' "$1" | cut -c6-; }
json() { python3 -c "import json,sys; d=json.loads(sys.argv[1]); print(eval(sys.argv[2], {}, {'d': d}))" "$1" "$2"; }
# The accessibility tree of our application as AT-SPI clients see it (it fills in lazily).
a11y_tree() { /usr/bin/python3 "$here/a11y_tree.py" com.brennavox.app 2>/dev/null; }
a11y_has() { a11y_tree | grep -q "$1"; }
player_field() { playerctl -p brennavox metadata --format "$1" 2>/dev/null; }
# The current track's object path (playerctl quotes it).
track_path() { player_field '{{mpris:trackid}}' | tr -d "'"; }
# The whole Metadata property as GVariant text (playerctl shows none while CanPlay is false).
player_metadata() {
  gdbus call --session --dest org.mpris.MediaPlayer2.brennavox --object-path /org/mpris/MediaPlayer2 \
    --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Metadata
}
# A property of our MPRIS player as it answers (playerctl reads Position as 0 once stopped).
player_property() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.brennavox /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" | awk 'NR == 2 {print $NF}'
}

# The system browser, as a script that records what it was asked to open (and its bus, umask and
# allocator settings) in $IT_TMP/opened.
fake_browser() {
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
  cat >"$IT_TMP/browser.sh" <<SH
#!/bin/sh
echo "\$1 \$DBUS_SESSION_BUS_ADDRESS \$(umask) \${GLIBC_TUNABLES:-unset}" >> "$IT_TMP/opened"
SH
  chmod +x "$IT_TMP/browser.sh"
  printf '[Desktop Entry]\nType=Application\nName=Fake browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n' \
    "$IT_TMP/browser.sh" >"$XDG_DATA_HOME/applications/fake-browser.desktop"
  printf '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"
}

# Kills (SIGKILL) the web processes among the descendants of process $1: a crash as the window sees it.
kill_web_process() {
  local victims
  victims=$(ps -e -o pid=,ppid=,args= | awk -v root="$1" '
    { parent[$1] = $2; cmd[$1] = $0 }
    END {
      for (p in parent) {
        for (q = p; q in parent && q != root && q > 1; q = parent[q]) {}
        if (q == root && cmd[p] ~ /WebKitWebProcess/ && cmd[p] !~ /bwrap/) print p
      }
    }')
  [ -n "$victims" ] || return 1
  kill -KILL $victims
}

# The engine's web processes of this run's profile (their sandbox's own process among them).
profile_web_processes() {
  local p
  for p in $(pgrep -f WebKitWebProcess); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" && echo "$p"
  done
}

start() {  # start LOG BINARY ARGS... ; sets $pid
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
}

case "$scenario" in
  window_geometry)
    # The shipped binary: title, size, centring, minimum size, and closing ends with exit code 0.
    start "$IT_TMP/app.log" "$build/brennavox"
    win=$(window_of "$pid") || true
    [ -n "$win" ] || fail "no window titled Brennavox"
    read -r x y w h < <(geometry "$win")
    echo "geometry: $x,$y ${w}x$h"
    [ "$w" = 1280 ] && [ "$h" = 800 ] || fail "size ${w}x$h, expected 1280x800"
    [ "$x" = 320 ] && [ "$y" = 140 ] || fail "position $x,$y, expected centred at 320,140 on 1920x1080"
    # The first frame comes when the web process has painted: later on a busy machine.
    painted() { screenshot window_geometry >/dev/null && [ "$(colours window_geometry 1280x800+320+140)" -gt 1 ]; }
    wait_for painted 20 || fail "the window is blank"
    xdotool windowsize "$win" 400 300
    wait_for '[ "$(geometry "$win" | cut -d" " -f3-)" = "800 600" ]' 5 || fail "shrunk to $(geometry "$win"), expected the 800x600 minimum"
    xdotool windowsize "$win" 1600 1000
    wait_for '[ "$(geometry "$win" | cut -d" " -f3-)" = "1600 1000" ]' 5 || fail "not resizable: $(geometry "$win")"
    "$build/tests/close_window" "$win"
    wait "$pid"
    code=$?
    [ "$code" = 0 ] || fail "exit code $code after closing the window"
    ;;

  single_instance)
    # A second start opens a second window of the running process (one cookie jar for all windows);
    # the windows close one by one and the last one ends the process with exit code 0.
    start "$IT_TMP/a.log" "$build/brennavox"
    a=$pid
    window_of "$a" >/dev/null
    "$build/brennavox" >"$IT_TMP/b.log" 2>&1 &
    b=$!
    pids+=("$b")
    wait_for "! kill -0 $b 2>/dev/null" 20 || fail "the second start kept running as a process of its own"
    wait "$b"
    code=$?
    [ "$code" = 0 ] || fail "the second start ended with exit code $code: $(cat "$IT_TMP/b.log")"
    wait_for '[ "$(windows_of "$a" | wc -l)" = 2 ]' 20 ||
      fail "expected two windows of process $a, found: $(xdotool search --onlyvisible --name "^Brennavox$" | wc -l)"
    [ "$(playerctl -l | tr '\n' ' ')" = "brennavox " ] || fail "players: $(playerctl -l | tr '\n' ' ')"
    # Until the client reports a track, the controls show the product name, paused, no track, and
    # nothing to play.
    metadata=$(player_metadata)
    [[ "$metadata" == *"'xesam:title': <'Brennavox'>"* && "$metadata" == *"'xesam:artist': <@as []>"* &&
       "$metadata" == *"/org/mpris/MediaPlayer2/TrackList/NoTrack"* ]] || fail "initial metadata: $metadata"
    [ "$(playerctl -p brennavox status)" = Paused ] || fail "initial status: $(playerctl -p brennavox status)"
    [ "$(player_property CanPlay)" = false ] || fail "CanPlay $(player_property CanPlay) before any report"
    sleep 1
    screenshot single_instance
    first=$(windows_of "$a" | head -1)
    "$build/tests/close_window" "$first"
    wait_for '[ "$(windows_of "$a" | wc -l)" = 1 ]' 10 ||
      fail "closing one window did not leave the other"
    kill -0 "$a" || fail "closing the first window ended the process"
    last=$(windows_of "$a" | head -1)
    [ -n "$last" ] || fail "no window left to close"
    "$build/tests/close_window" "$last"
    wait "$a"
    code=$?
    [ "$code" = 0 ] || fail "exit code $code after closing the last window"
    ;;

  shared_session)
    # The service replaces the refresh cookie at every session check: a window that keeps an older
    # copy is signed out at its next check. A second start's window shares the first one's cookies.
    python3 "$here/cookie_server.py" 17899 "$IT_TMP/cookies.log" &
    pids+=($!)
    wait_for "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", 17899), 1)' 2>/dev/null" 80 ||
      fail "the cookie server did not start"
    start "$IT_TMP/a.log" "$build/brennavox-test" --single-instance --store fixture --start-path '/#cookie=watch'
    a=$pid
    wait_for "grep -q '^watch refresh=r3fr35h$' '$IT_TMP/cookies.log'" 20 || fail "the first window got no cookie"
    start "$IT_TMP/b.log" "$build/brennavox-test" --single-instance --store fixture --start-path '/#cookie=rotate'
    b=$pid
    wait_for "grep -q '^rotate refresh=rotated$' '$IT_TMP/cookies.log'" 20 || fail "the second window did not rotate the cookie"
    wait_for "grep -q '^watch refresh=rotated$' '$IT_TMP/cookies.log'" 5 ||
      fail "the first window still sends the old cookie: $(tail -3 "$IT_TMP/cookies.log")"
    wait_for "! kill -0 $b 2>/dev/null" 10 || fail "the second start kept running as a process of its own"
    wait "$b"
    code=$?
    [ "$code" = 0 ] || fail "the second start ended with $code: $(cat "$IT_TMP/b.log")"
    [ "$(xdotool search --onlyvisible --pid "$a" --name '^Brennavox$' | wc -l)" = 2 ] || fail "the second window is not the first process's"
    ;;

  new_window)
    # A link to an app page with target _blank opens a second window of the app (with the bridge);
    # a web page goes to the system browser; windows opened by scripts alone open nothing.
    fake_browser
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path '/#popup' --dump-after-ms 1500
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 20 || fail "no page dump"
    # Asked once the page is in: a search while the window maps can die of an X error and find none,
    # and the click below would then go nowhere.
    win=$(windows_of "$pid" | head -1)
    [ -n "$win" ] || fail "no window to click in"
    sleep 1
    [ ! -e "$IT_TMP/opened" ] || fail "a scripted window opened the browser: $(cat "$IT_TMP/opened")"
    [ "$(xdotool search --onlyvisible --pid "$pid" --name '^Brennavox$' | wc -l)" = 1 ] || fail "a scripted window opened"
    xdotool mousemove --window "$win" 900 60 click 1
    wait_for "[ -s '$IT_TMP/opened' ]" 20 || fail "the system browser was not asked"
    read -r url _ <"$IT_TMP/opened"
    [ "$url" = "https://example.com/popup" ] || fail "opened $url"
    sleep 1
    [ "$(wc -l <"$IT_TMP/opened")" = 1 ] || fail "opened: $(cat "$IT_TMP/opened")"
    [ "$(xdotool search --onlyvisible --pid "$pid" --name '^Brennavox$' | wc -l)" = 1 ] || fail "a web page opened in a window"
    xdotool mousemove --window "$win" 300 60 click 1
    wait_for '[ "$(xdotool search --onlyvisible --pid "$pid" --name "^Brennavox$" | wc -l)" = 2 ]' 20 ||
      fail "the app link opened no second window: $(tail -5 "$IT_TMP/app.log")"
    wait_for "[ \"\$(grep -c '^DUMP ' '$IT_TMP/app.log')\" = 2 ]" 20 || fail "the second window dumped nothing"
    d=$(grep '^DUMP ' "$IT_TMP/app.log" | sed -n 2p | cut -c6-)
    echo "second window: $d"
    [ "$(json "$d" "d['href']")" = "app://app/legal/index.html" ] || fail "the second window shows $(json "$d" "d['href']")"
    [ "$(json "$d" "d['bridge']")" = object ] || fail "no bridge in the second window"
    sleep 1
    screenshot new_window
    ;;

  crash_recovery)
    # When the web process dies the window loads the client again and the controls stop showing
    # "Playing"; a process that keeps dying is given up on after a few reloads.
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path '/#crash' --dump-after-ms 1000
    app=$pid
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump"
    wait_for '[ "$(playerctl -p brennavox status)" = Playing ]' 10 || fail "the page did not report playing"
    for n in 2 3 4; do
      kill_web_process "$app" || fail "no web process under $app"
      [ "$n" != 2 ] || wait_for '[ "$(playerctl -p brennavox status)" = Stopped ]' 10 ||
        fail "after the crash the controls show $(playerctl -p brennavox status)"
      if [ "$n" = 2 ]; then
        # Stopped where it was: the position no longer runs on.
        stopped_at=$(player_property Position)
        sleep 1
        [ "$(player_property Position)" = "$stopped_at" ] ||
          fail "the position ran on after the crash: $stopped_at µs, then $(player_property Position) µs"
      fi
      wait_for "[ \"\$(grep -c '^DUMP ' '$IT_TMP/app.log')\" = $n ]" 30 || fail "the page was not loaded again (crash $((n - 1)))"
      d=$(grep '^DUMP ' "$IT_TMP/app.log" | sed -n "${n}p" | cut -c6-)
      [ "$(json "$d" "d['href']")" = "app://app/#crash" ] || fail "reloaded $(json "$d" "d['href']")"
      [ "$(json "$d" "d['bridge']")" = object ] || fail "no bridge after the reload"
      [ "$(playerctl -p brennavox status)" = Stopped ] || fail "status after the reload: $(playerctl -p brennavox status)"
      [ "$n" != 2 ] || screenshot crash_recovery
    done
    kill_web_process "$app" || fail "no web process under $app"
    wait_for "grep -q 'app_lib-WARNING.*not loading it again' '$IT_TMP/app.log'" 10 || fail "no warning after repeated crashes"
    sleep 3
    [ "$(grep -c '^DUMP ' "$IT_TMP/app.log")" = 4 ] || fail "the page was loaded again after repeated crashes"
    kill -0 "$app" || fail "the process ended"
    ;;

  deep_route)
    # The real client from the embedded store renders a deep route through the boot-page fallback.
    start "$IT_TMP/app.log" "$build/brennavox-test" --start-path /enjoyer/albums/42 --dump-after-ms 2000
    win=$(window_of "$pid") || true
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump: $(tail -5 "$IT_TMP/app.log")"
    d=$(dump_of "$IT_TMP/app.log")
    echo "page: $d"
    [ "$(json "$d" "d['href']")" = "app://app/enjoyer/albums/42" ] || fail "the route did not stay"
    [ "$(json "$d" "d['bridge']")" = object ] || fail "bridge missing"
    [ "$(json "$d" "d['elements'] > 3 and len(d['text'].strip()) > 0")" = True ] || fail "nothing rendered"
    [ "$(xdotool getwindowname "$win")" = Brennavox ] || fail "window title changed to $(xdotool getwindowname "$win")"
    screenshot deep_route
    read -r x y w h < <(geometry "$win")
    [ "$(colours deep_route "${w}x$h+$x+$y")" -gt 2 ] || fail "the window is blank"
    ;;

  webdriver)
    # The test build can be driven by WebDriver; the DOM of a deep route of the real client.
    # Below the kernel's ephemeral range (from 32768), so no outgoing connection's local end holds it.
    port=$((20000 + RANDOM % 10000))
    WebKitWebDriver --port="$port" >"$IT_TMP/webdriver.log" 2>&1 &
    pids+=($!)
    wait_for "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", $port), 1)' 2>/dev/null" 10 ||
      fail "WebKitWebDriver did not start"
    python3 "$here/webdriver_check.py" "$build/brennavox-test" "$port" || fail "WebDriver check failed"
    ;;

  bridge)
    # Commands, events, the policy's inline-script rule and the media controls, through the fixture.
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --dump-after-ms 1500
    win=$(window_of "$pid") || true
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump: $(tail -5 "$IT_TMP/app.log")"
    d=$(dump_of "$IT_TMP/app.log")
    r=$(json "$d" "d['text'].split('RESULTS ', 1)[1].strip()") || fail "no results in $d"
    echo "results: $r"
    check() { [ "$(json "$r" "$1")" = True ] || fail "$2 ($1)"; }
    check "d['inline']['listed']" "a listed inline script did not run"
    check "d['inline']['unlisted'] is False and d['inline']['violations'] >= 1" "an unlisted inline script ran"
    check "d['badType']['ok'] is False and '\`isPlaying\`' in d['badType']['error'] and '\`set_playback_state\`' in d['badType']['error']" "a text isPlaying was not rejected by name"
    check "d['missing']['ok'] is False and '\`artist\`' in d['missing']['error']" "a missing artist was not rejected"
    check "d['unknown']['ok'] is False" "an unknown command was accepted"
    check "d['state'] == {'ok': True, 'value': None} and d['metadata'] == {'ok': True, 'value': None}" "valid commands failed"
    check "[e['event'] for e in d['events']] == ['playback-state-changed', 'media-metadata-updated']" "wrong events (rejected calls must emit nothing)"
    check "d['events'][1]['payload'] == {'trackId': 'fixture-1', 'title': 'Fixture Title', 'artist': 'Fixture Artist, Second Artist', 'artists': ['Fixture Artist', 'Second Artist'], 'coverUrl': 'http://127.0.0.1:17800/cdn/cover.png', 'isPlaying': True, 'durationMs': None}" "wrong metadata payload"
    check "d['badCapabilities']['ok'] is False and '\`canPause\`' in d['badCapabilities']['error'] and '\`set_media_capabilities\`' in d['badCapabilities']['error']" "a text canPause was not rejected by name"
    check "d['capabilities'] == {'ok': True, 'value': None}" "valid capabilities failed"
    check "'unlistenedCalls' not in d" "an unlistened handler was called"
    check "d['listenBadName'] == 'rejected'" "an invalid event name was accepted"
    check "d['pageHandler'] == 'undefined'" "the native handler is reachable from the page's own world"
    check "d['frame'] == {'frameBridge': 'undefined', 'frameHandler': 'undefined'}" "the bridge is reachable from a sub-frame"

    # The client's report is mirrored into the system's media controls (the player's name may appear
    # on the bus a moment after the page's dump on a slow machine).
    wait_for '[ "$(player_field "{{xesam:title}}|{{mpris:artUrl}}")|$(track_path)" = "Fixture Title|http://127.0.0.1:17800/cdn/cover.png|/com/brennavox/app/track/fixture_2d1" ]' 10 ||
      fail "MPRIS metadata: $(playerctl -p brennavox metadata)"
    # The artists one by one, not their names joined into one.
    metadata=$(player_metadata)
    [[ "$metadata" == *"'xesam:artist': <['Fixture Artist', 'Second Artist']>"* ]] || fail "MPRIS artists: $metadata"
    [ "$(playerctl -p brennavox status)" = Playing ] || fail "MPRIS status $(playerctl -p brennavox status)"
    [ "$(playerctl -l)" = brennavox ] || fail "players: $(playerctl -l | tr '\n' ' ')"
    # What the page said it can do (no previous track here); the window can be brought forward.
    can=$(for p in CanPlay CanPause CanGoNext CanGoPrevious CanControl; do player_property $p; done | tr '\n' ' ')
    [ "$can" = "true true true false true " ] || fail "CanPlay, CanPause, CanGoNext, CanGoPrevious, CanControl: $can"
    root() { dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.brennavox /org/mpris/MediaPlayer2 "$@"; }
    [ "$(root org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:CanRaise | awk 'NR == 2 {print $NF}')" = true ] ||
      fail "CanRaise is not true"
    root org.mpris.MediaPlayer2.Raise >/dev/null || fail "Raise failed"

    # Presses reach the page as events, in order; Seek and SetPosition, while no length is known,
    # add nothing to the page's list of presses.
    playerctl -p brennavox play
    wait_for '[ "$(player_field "{{xesam:title}}")" = smtc-play ]' 10 || fail "play did not reach the page: $(player_field '{{xesam:title}}')"
    [ "$(playerctl -p brennavox status)" = Playing ] || fail "status after play"
    mpris() { dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.brennavox /org/mpris/MediaPlayer2 "org.mpris.MediaPlayer2.Player.$1" "${@:2}" >/dev/null; }
    mpris Seek int64:5000000 || fail "Seek failed"
    mpris SetPosition "objpath:$(track_path)" int64:30000000 || fail "SetPosition failed"
    # playerctl leaves out what the page said it cannot do (go to a previous track); the method
    # itself still reaches the page.
    for cmd in pause next previous; do playerctl -p brennavox "$cmd"; done
    mpris Previous || fail "Previous failed"
    for cmd in stop play-pause; do playerctl -p brennavox "$cmd"; done
    expected=smtc-play,smtc-pause,smtc-next,smtc-prev,smtc-stop,smtc-toggle
    wait_for '[ "$(player_field "{{xesam:title}}")" = "$expected" ]' 10 || fail "presses: $(player_field '{{xesam:title}}')"
    [ "$(playerctl -p brennavox status)" = Paused ] || fail "status after the last press"
    screenshot bridge
    ;;

  media_position)
    # The controls know the track's length, work out the position from the page's last report while
    # playing, and pass seeks and volume changes to the page; the page's seek report is announced as
    # Seeked.
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path /position.html
    wait_for "grep -q REPORTED '$IT_TMP/app.log'" 30 || fail "the page did not report: $(tail -5 "$IT_TMP/app.log")"
    [ "$(player_field '{{mpris:length}}')" = 180000000 ] || fail "length: $(playerctl -p brennavox metadata)"
    [ "$(playerctl -p brennavox status)" = Playing ] || fail "status $(playerctl -p brennavox status)"
    [ "$(player_property CanSeek)" = true ] || fail "CanSeek $(player_property CanSeek)"
    [ "$(playerctl -p brennavox volume)" = 0.800000 ] || fail "volume $(playerctl -p brennavox volume)"
    position() { playerctl -p brennavox position; }
    between() { python3 -c "import sys; sys.exit(not ($2 <= float('$1') <= $3))"; }
    now() { date +%s.%N; }
    t0=$(now) p1=$(position) t1=$(now)
    between "$p1" 10 12 || fail "position $p1, expected about 10 s"
    sleep 1.5
    t2=$(now) p2=$(position) t3=$(now)
    # The position advances with the clock: by at least the time between the two reads and at most
    # the time from the first read's start to the second's end (each read may itself be slow).
    python3 -c "import sys; sys.exit(not ($t2 - $t1 - 0.2 <= $p2 - $p1 <= $t3 - $t0 + 0.2))" ||
      fail "position went from $p1 to $p2 while $(python3 -c "print(round($t2 - $t1, 2), '..', round($t3 - $t0, 2))") s passed"
    # Seeked: only when the position jumps, not at a pause or a start.
    dbus-monitor --session "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'" >"$IT_TMP/seeked.log" 2>&1 &
    pids+=($!)
    sleep 0.5
    playerctl -p brennavox pause
    wait_for '[ "$(playerctl -p brennavox status)" = Paused ]' 10 || fail "did not pause"
    p3=$(position)
    sleep 1
    [ "$(position)" = "$p3" ] || fail "the position moved while paused: $p3 then $(position)"
    playerctl -p brennavox play
    wait_for '[ "$(playerctl -p brennavox status)" = Playing ]' 10 || fail "did not play again"
    sleep 0.5
    ! grep -q 'int64' "$IT_TMP/seeked.log" || fail "Seeked at a pause or start: $(cat "$IT_TMP/seeked.log")"
    playerctl -p brennavox position 30
    wait_for "grep -q 'SEEK {\"positionMs\":30000}' '$IT_TMP/app.log'" 10 || fail "the page got no seek to 30 s: $(grep -E 'SEEK|VOLUME' "$IT_TMP/app.log")"
    wait_for "grep -q 'int64 30' '$IT_TMP/seeked.log'" 10 || fail "no Seeked after the page's seek: $(cat "$IT_TMP/seeked.log")"
    between "$(position)" 30 31.5 || fail "position $(position) after the seek to 30 s"
    # Relative seeks: forward from where playback is; past the end is the next track.
    playerctl -p brennavox position 5+
    wait_for "grep -qE 'SEEK \{\"positionMs\":3[5-7][0-9]{3}\}' '$IT_TMP/app.log'" 10 || fail "no relative seek: $(grep SEEK "$IT_TMP/app.log")"
    # Small seeks are seeks too: each is announced.
    for step in 0.5+ 1-; do
      before=$(grep -c int64 "$IT_TMP/seeked.log")
      playerctl -p brennavox position $step
      wait_for '[ "$(grep -c int64 "$IT_TMP/seeked.log")" -gt "$before" ]' 10 || fail "no Seeked after \`position $step\`: $(cat "$IT_TMP/seeked.log")"
    done
    # A position asked for a track that is no longer the current one is not sought.
    seeks=$(grep -c SEEK "$IT_TMP/app.log")
    [ "$(track_path)" = /com/brennavox/app/track/position_2d1 ] || fail "trackid $(track_path)"
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.brennavox /org/mpris/MediaPlayer2 \
      org.mpris.MediaPlayer2.Player.SetPosition objpath:/com/brennavox/app/track/position_2d0 int64:60000000 >/dev/null
    sleep 1
    [ "$(grep -c SEEK "$IT_TMP/app.log")" = "$seeks" ] || fail "a stale SetPosition was sought: $(grep SEEK "$IT_TMP/app.log")"
    playerctl -p brennavox position 500+
    wait_for "grep -q NEXT '$IT_TMP/app.log'" 10 || fail "a seek past the end did not go to the next track"
    playerctl -p brennavox volume 0.5
    wait_for "grep -q 'VOLUME {\"volume\":0.5}' '$IT_TMP/app.log'" 10 || fail "the page got no volume: $(grep VOLUME "$IT_TMP/app.log")"
    wait_for '[ "$(playerctl -p brennavox volume)" = 0.500000 ]' 10 || fail "volume after the page's report: $(playerctl -p brennavox volume)"
    screenshot media_position
    ;;

  context_menu)
    # The engine's menu (Back, Forward, Stop, Reload) never shows outside text fields; in a text
    # field it does (cut, copy, paste).
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path /menu.html --dump-after-ms 500
    win=$(window_of "$pid") || true
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump: $(tail -5 "$IT_TMP/app.log")"
    windows() { xdotool search --onlyvisible --pid "$pid" '' 2>/dev/null | wc -l; }
    plain=$(windows)
    # On the page's text, then on a link.
    for at in "300 100" "300 230"; do
      xdotool mousemove --window "$win" $at click 3
      sleep 1
      [ "$(windows)" = "$plain" ] || { screenshot context_menu_refused; fail "a menu opened at $at"; }
      xdotool key Escape
    done
    [ "$(grep -c '^CONTEXT_MENU suppressed' "$IT_TMP/app.log")" = 2 ] || fail "menus: $(grep CONTEXT_MENU "$IT_TMP/app.log")"
    xdotool mousemove --window "$win" 300 420 click 3
    wait_for '[ "$(windows)" -gt "$plain" ]' 5 || fail "no menu in the text field: $(grep CONTEXT_MENU "$IT_TMP/app.log")"
    grep -q '^CONTEXT_MENU shown' "$IT_TMP/app.log" || fail "menus: $(grep CONTEXT_MENU "$IT_TMP/app.log")"
    screenshot context_menu
    xdotool key Escape
    ;;

  history_and_quit)
    # The mouse's back and forward buttons move through the window's history; Ctrl+Q closes the
    # window and ends the process with exit code 0.
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path /menu.html
    win=$(window_of "$pid") || true
    [ -n "$win" ] || fail "no window"
    wait_for "grep -q '^LOADED app://app/menu.html' '$IT_TMP/app.log'" 30 || fail "menu page not loaded"
    xdotool mousemove --window "$win" 300 230 click 1
    wait_for "grep -q '^LOADED app://app/legal/index.html' '$IT_TMP/app.log'" 10 || fail "the link did not load"
    xdotool mousemove --window "$win" 300 300 click 8
    wait_for '[ "$(grep -c "^LOADED app://app/menu.html" "$IT_TMP/app.log")" = 2 ]' 10 ||
      fail "the back button did not go back: $(grep '^LOADED' "$IT_TMP/app.log")"
    xdotool click 9
    wait_for '[ "$(grep -c "^LOADED app://app/legal/index.html" "$IT_TMP/app.log")" = 2 ]' 10 ||
      fail "the forward button did not go forward: $(grep '^LOADED' "$IT_TMP/app.log")"
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    xdotool key --window "$win" ctrl+q
    wait_for "! kill -0 $pid 2>/dev/null" 10 || fail "Ctrl+Q left the process running"
    wait "$pid"
    code=$?
    [ "$code" = 0 ] || fail "exit code $code after Ctrl+Q"
    ;;

  first_frame)
    # From the first frame the window shows the client's black, never a white flash, even while a
    # slow page holds its first paint back.
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path /slow.html --dump-after-ms 0
    win=$(window_of "$pid") || true
    [ -n "$win" ] || fail "no window"
    for n in 1 2 3; do
      screenshot "first_frame_$n" >/dev/null
      read -r x y w h < <(geometry "$win")
      brightest=$(convert "$shots/first_frame_$n.png" -crop "${w}x$h+$x+$y" +repage -colorspace gray -format '%[fx:maxima]' info:)
      echo "frame $n: ${w}x$h+$x+$y, brightest $brightest"
      python3 -c "import sys; sys.exit(not $brightest < 0.9)" || fail "a light frame $n at start (brightest $brightest): $shots/first_frame_$n.png"
      sleep 0.3
    done
    grep -q '^DUMP' "$IT_TMP/app.log" && fail "the page had loaded already"
    ;;

  software_rendering)
    # Where GL would only be a software rasteriser, the page is painted on the processor: the web
    # process runs no compositor and no rasteriser threads. A GPU is never used when the GL library is
    # told to render in software, and this machine's own case is checked too when it has no GPU.
    # The threads of this profile's web process (the sandbox's own process holds none).
    web_threads() {
      local p best= most=0 n
      for p in $(profile_web_processes); do
        n=$(ls "/proc/$p/task" 2>/dev/null | wc -l)
        [ "$n" -gt "$most" ] && { most=$n; best=$p; }
      done
      [ -n "$best" ] && cat "/proc/$best"/task/*/comm 2>/dev/null | sort | uniq -c | tr -s ' \n' ' '
    }
    cases=(LIBGL_ALWAYS_SOFTWARE=1)
    compgen -G '/dev/dri/renderD*' >/dev/null || cases+=("no GPU here")
    for i in "${!cases[@]}"; do
      c=${cases[$i]}
      if [ "$c" = "no GPU here" ]; then env=(env -u LIBGL_ALWAYS_SOFTWARE); else env=(env "$c"); fi
      start "$IT_TMP/app-$i.log" "${env[@]}" "$build/brennavox-test" --store fixture --dump-after-ms 1500
      wait_for "grep -q '^DUMP ' '$IT_TMP/app-$i.log'" 30 || fail "no page dump ($c): $(tail -5 "$IT_TMP/app-$i.log")"
      threads=$(web_threads)
      echo "$c: web process threads: $threads"
      [ -n "$threads" ] || fail "no web process of this window ($c)"
      [[ "$threads" != *llvmpipe* && "$threads" != *Compositor* ]] ||
        fail "the page is composited on a software rasteriser ($c): $threads"
      screenshot "software_rendering_$i"
      kill "$pid"
      wait "$pid" 2>/dev/null
      wait_for '[ -z "$(web_threads)" ]' 10 || fail "the web process outlived its window ($c)"
    done
    ;;

  single_player)
    # While audio plays, the engine's own player must not appear beside ours, and the page stays
    # reachable for assistive technology.
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path '/#tone' --dump-after-ms 3000
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump"
    grep -q 'TONE playing' "$IT_TMP/app.log" || fail "the tone did not play: $(dump_of "$IT_TMP/app.log")"
    sleep 1
    players=$(playerctl -l | tr '\n' ' ')
    echo "players: $players"
    [ "$players" = "brennavox " ] || fail "expected only our player, found: $players"
    wait_for "a11y_has '^document web:Bridge fixture$'" 10 ||
      fail "the page is missing from the accessibility tree: $(a11y_tree)"
    ;;

  no_session_bus)
    # Without a session bus: one warning, and the window and both commands still work.
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --dump-after-ms 1500
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump: $(tail -5 "$IT_TMP/app.log")"
    grep -q 'app_lib-WARNING.*Could not initialize SMTC media controls' "$IT_TMP/app.log" ||
      fail "no warning: $(grep -i warn "$IT_TMP/app.log")"
    r=$(json "$(dump_of "$IT_TMP/app.log")" "d['text'].split('RESULTS ', 1)[1].strip()")
    [ "$(json "$r" "d['state']['ok'] and d['metadata']['ok'] and len(d['events']) == 2")" = True ] ||
      fail "commands failed without a bus: $r"
    screenshot no_session_bus
    ;;

  profile)
    # The profile lives under the application id, private to the user, and survives a restart.
    for run in 1 2; do
      start "$IT_TMP/run$run.log" "$build/brennavox-test" --store fixture --dump-after-ms 1000 --quit-after-dump
      wait "$pid" || fail "run $run exited with $?"
    done
    dir="$XDG_DATA_HOME/com.brennavox.app"
    [ "$(stat -c %a "$dir")" = 700 ] || fail "profile mode $(stat -c %a "$dir")"
    r=$(json "$(dump_of "$IT_TMP/run2.log")" "d['text'].split('RESULTS ', 1)[1].strip()")
    [ "$(json "$r" "d['runs']")" = 2 ] || fail "local storage did not survive a restart: $r"
    ;;

  service_cookie)
    # The service's refresh cookie is accepted from the app origin over plain http and survives a
    # restart (the profile keeps cookies on disk).
    python3 "$here/cookie_server.py" 17899 &
    pids+=($!)
    wait_for "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", 17899), 1)' 2>/dev/null" 80 ||
      fail "the cookie server did not start"
    for hash in set check; do
      start "$IT_TMP/$hash.log" "$build/brennavox-test" --store fixture --start-path "/#cookie=$hash" --dump-after-ms 1500 --quit-after-dump
      wait "$pid" || fail "run $hash exited with $?"
      grep -o 'COOKIE [^\\]*' "$IT_TMP/$hash.log" | head -1
    done
    grep -q 'COOKIE {\\"set\\":200,\\"check\\":{\\"cookie\\":\\"refresh=r3fr35h\\"}}' "$IT_TMP/set.log" ||
      fail "the cookie was not sent back: $(dump_of "$IT_TMP/set.log")"
    grep -q 'COOKIE {\\"check\\":{\\"cookie\\":\\"refresh=r3fr35h\\"}}' "$IT_TMP/check.log" ||
      fail "the cookie did not survive a restart: $(dump_of "$IT_TMP/check.log")"
    ;;

  external_link)
    # A page of another origin opens in the system browser, which gets the real session bus and the
    # user's own allocator settings; the window stays on the app.
    fake_browser
    umask 022
    export GLIBC_TUNABLES=glibc.malloc.tcache_count=7
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path '/#leave' --dump-after-ms 2500
    win=$(window_of "$pid") || true
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 20 || fail "no page dump"
    [ ! -e "$IT_TMP/opened" ] || fail "a scripted navigation or a synthesised click opened the browser: $(cat "$IT_TMP/opened")"
    # Click the link in the page's banner.
    xdotool mousemove --window "$win" 600 60 click 1
    wait_for "[ -s '$IT_TMP/opened' ]" 20 || fail "the system browser was not asked: $(tail -5 "$IT_TMP/app.log")"
    read -r url bus mask tunables <"$IT_TMP/opened"
    [ "$url" = "https://example.com/elsewhere" ] || fail "opened $url"
    [ "$bus" = "$DBUS_SESSION_BUS_ADDRESS" ] || fail "the browser got bus '$bus'"
    [ "$tunables" = "$GLIBC_TUNABLES" ] || fail "the browser got allocator settings '$tunables'"
    # The engine's web process has the user's settings and a fixed threshold for large blocks.
    web=$(profile_web_processes | head -1)
    [ -n "$web" ] || fail "no web process of this window"
    # The C library splits the variable at its colons where /proc reads it, so they are put back.
    engine=":$(tr '\0' ':' <"/proc/$web/environ")"
    [[ "$engine" == *":GLIBC_TUNABLES=$GLIBC_TUNABLES:glibc.malloc.mmap_threshold=131072:"* ]] ||
      fail "the web process got allocator settings: $(tr '\0' '\n' <"/proc/$web/environ" | grep -A2 GLIBC_TUNABLES)"
    # The profile's private umask is not the browser's.
    [ "$mask" = 0022 ] || fail "the browser got umask $mask"
    sleep 1
    wait_for "a11y_has '^document web:Bridge fixture$'" 10 || fail "the window left the app: $(a11y_tree)"
    [ "$(wc -l <"$IT_TMP/opened")" = 1 ] || fail "opened: $(cat "$IT_TMP/opened")"
    ;;

  navigation)
    # Frames the app makes for itself work; a blob: link with a download attribute and a file the
    # window cannot show land in the user's Downloads folder with the user's file mode; neither a
    # data: page nor that file replaces the app.
    downloads="$IT_TMP/downloads"
    mkdir -p "$XDG_CONFIG_HOME"
    printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"
    umask 022
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path /nav.html --dump-after-ms 6000 \
      --save-to "$downloads"
    win=$(window_of "$pid") || true
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump: $(tail -5 "$IT_TMP/app.log")"
    d=$(dump_of "$IT_TMP/app.log")
    [ "$(json "$d" "d['href']")" = app://app/nav.html ] || fail "the window left the app: $d"
    r=$(json "$d" "d['text'].split('RESULTS ', 1)[1].strip()") || fail "no results in $d"
    echo "results: $r"
    check() { [ "$(json "$r" "$1")" = True ] || fail "$2 ($1)"; }
    check "d['copyFrame'] == 'copied'" "a frame written the way html2canvas does never finished loading"
    check "d['blankFrame'] == 'written in about:blank'" "an about:blank frame is not usable"
    check "d['srcdocFrame'] == 'srcdoc'" "a srcdoc frame did not load"
    python3 -c "import sys; sys.stdout.buffer.write(b'%PDF-1.4\n' + bytes(range(256)) + b'%%EOF\n')" >"$IT_TMP/report.pdf"
    saved() { cmp -s "$downloads/$1" "$2" && [ "$(stat -c %a "$downloads/$1")" = 644 ]; }
    # The archive twice: from a link with a download attribute, then from the navigation to it.
    archive="$here/../fixtures/site/files/archive.zip"
    wait_for "saved report.pdf '$IT_TMP/report.pdf' && saved archive.zip '$archive' && saved 'archive (1).zip' '$archive'" 15 ||
      fail "downloads: $(ls -la "$downloads" 2>&1); $(grep -i download "$IT_TMP/app.log")"
    [ "$(ls -A "$downloads" | tr '\n' '|')" = "archive (1).zip|archive.zip|report.pdf|" ] || fail "downloads: $(ls -A "$downloads")"
    screenshot navigation
    ;;

  save_dialog)
    # A download asks where it goes: a save dialog over the window, in the Downloads folder, with the
    # page's name. Accepting writes the file there; cancelling writes nothing; a name the user types
    # is the one used, also for the app's own files.
    downloads="$IT_TMP/downloads"
    mkdir -p "$XDG_CONFIG_HOME"
    printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"
    umask 022
    # The dialog's window, once it is shown and can take keys.
    dialog() { xdotool search --all --sync --onlyvisible --pid "$1" --name '^Save File$' 2>/dev/null | head -1 && sleep 1; }
    # Without a window manager keyboard focus is a race: the dialog's buttons are pressed with the
    # pointer (Cancel and Save sit at the bottom right, the name field at the top).
    press() {
      local w h
      read -r _ _ w h < <(geometry "$1")
      case "$2" in
        save) xdotool mousemove --window "$1" $((w - 50)) $((h - 23)) click 1 ;;
        cancel) xdotool mousemove --window "$1" $((w - 140)) $((h - 23)) click 1 ;;
        name) xdotool mousemove --window "$1" $((w / 2)) 25 click 1 ;;
      esac
    }
    export G_MESSAGES_DEBUG=all
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path /save.html
    first=$pid
    d=$(timeout $((20 * scale)) bash -c "$(declare -f dialog); dialog $first") || true
    [ -n "$d" ] || fail "no save dialog: $(tail -5 "$IT_TMP/app.log")"
    screenshot save_dialog
    [ ! -e "$downloads/statement 2026-12.pdf" ] || fail "saved before the user chose"
    press "$d" save
    wait_for "grep -q 'statement' '$downloads/statement 2026-12.pdf' 2>/dev/null" 15 || screenshot save_failed
    [ -e "$downloads/statement 2026-12.pdf" ] ||
      fail "not saved: $(ls -la "$downloads" 2>&1); $(grep -i download "$IT_TMP/app.log")"
    wait_for "[ \"\$(stat -c %a \"$downloads/statement 2026-12.pdf\")\" = 644 ]" 5 || fail "mode $(stat -c %a "$downloads/statement 2026-12.pdf")"
    kill "$first"; wait "$first" 2>/dev/null || true
    # Cancelled: nothing is written.
    rm -rf "$downloads"
    start "$IT_TMP/app2.log" "$build/brennavox-test" --store fixture --start-path /save.html
    d=$(timeout $((20 * scale)) bash -c "$(declare -f dialog); dialog $pid") || true
    [ -n "$d" ] || fail "no save dialog the second time"
    press "$d" cancel
    wait_for "grep -q 'Download cancelled' '$IT_TMP/app2.log'" 15 || { screenshot save_cancel; fail "not cancelled: $(grep -v Gtk-DEBUG "$IT_TMP/app2.log" | tail -5)"; }
    sleep 1
    [ -z "$(ls -A "$downloads" 2>/dev/null)" ] || fail "a cancelled download left $(ls -A "$downloads")"
    kill "$pid"; wait "$pid" 2>/dev/null || true
    # The app's own file under a name the user typed.
    start "$IT_TMP/app3.log" "$build/brennavox-test" --store fixture --start-path '/save.html#store'
    d=$(timeout $((20 * scale)) bash -c "$(declare -f dialog); dialog $pid") || true
    [ -n "$d" ] || fail "no save dialog for the app's file"
    press "$d" name
    xdotool windowfocus --sync "$d" key --clearmodifiers ctrl+a type --delay 20 'chosen.zip'
    press "$d" save
    wait_for "cmp -s '$downloads/chosen.zip' '$here/../fixtures/site/files/archive.zip'" 15 ||
      fail "the app's file was not saved as typed: $(ls -la "$downloads" 2>&1); $(grep -i download "$IT_TMP/app3.log")"
    ;;

  private_profile)
    # Whatever the user's umask, the profile's files (the cookie database with the refresh token,
    # its journal, local storage, caches) are the user's alone while the window runs and after.
    python3 "$here/cookie_server.py" 17899 &
    pids+=($!)
    wait_for "python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", 17899), 1)' 2>/dev/null" 80 ||
      fail "the cookie server did not start"
    umask 022
    start "$IT_TMP/app.log" "$build/brennavox-test" --store fixture --start-path "/#cookie=set" --dump-after-ms 2000
    wait_for "grep -q '^DUMP ' '$IT_TMP/app.log'" 30 || fail "no page dump: $(tail -5 "$IT_TMP/app.log")"
    grep -q 'COOKIE {\\"set\\":200' "$IT_TMP/app.log" || fail "no cookie was set: $(dump_of "$IT_TMP/app.log")"
    profile=("$XDG_DATA_HOME/com.brennavox.app" "$XDG_CACHE_HOME/com.brennavox.app")
    open_files() { find "${profile[@]}" \( -type f -o -type d \) -perm /077 -printf '%m %p\n'; }
    wait_for "[ -e '${profile[0]}/cookies.sqlite' ] && [ -n \"\$(find '${profile[0]}' -path '*localstorage*' -type f)\" ]" 10 ||
      fail "no cookie database or local storage: $(find "${profile[@]}")"
    find "${profile[@]}" -type f -printf '%m %p\n' | sed "s|$IT_TMP/||"
    [ -z "$(open_files)" ] || fail "readable by others while running: $(open_files)"
    "$build/tests/close_window" "$(window_of "$pid")"
    wait "$pid" || fail "exit code $?"
    [ -z "$(open_files)" ] || fail "readable by others after the run: $(open_files)"
    ;;

  *)
    fail "unknown scenario $scenario"
    ;;
esac
echo "PASS: $scenario"
