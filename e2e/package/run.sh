#!/usr/bin/env bash
# The Debian package as a person gets it: lintian finds no errors, it installs into an empty root
# (dpkg --root), carries the files a desktop needs and nothing of the developer tools, its desktop
# entry and AppStream metadata validate, the installed binary opens its window under Xvfb with the
# media-control identity of its desktop entry, and it uninstalls leaving nothing behind.
# Usage: e2e/package/run.sh [DEB] (default: the one `make package` left in build/package)
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "${BRENNAVOX_PACKAGE_INNER:-}" = 1 ]; then
  # Inside Xvfb and a private session bus: start the installed binary and look at its window.
  bin=$1 shot=$2
  window=""
  "$bin" >"$TMP_LOG" 2>&1 &
  pid=$!
  trap 'kill $pid 2>/dev/null || true' EXIT
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Brennavox$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the installed binary exited:" >&2; cat "$TMP_LOG" >&2; exit 1; }
    sleep 0.1
  done
  [ -n "$window" ] || { echo "FAIL: no window" >&2; exit 1; }
  property() {
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.brennavox /org/mpris/MediaPlayer2 \
      org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 "string:$1" | awk -F'"' 'NR == 2 {print $2}'
  }
  entry=$(property DesktopEntry) identity=$(property Identity)
  [ "$entry" = com.brennavox.app ] || { echo "FAIL: MPRIS DesktopEntry is '$entry'" >&2; exit 1; }
  [ "$identity" = Brennavox ] || { echo "FAIL: MPRIS Identity is '$identity'" >&2; exit 1; }
  # The client comes from the compiled-in store: once it has painted, the window is not one colour.
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /Width:/{w=$NF} /Height:/{h=$NF} END{printf "%dx%d+%d+%d", w, h, x, y}')
  colours=0
  for _ in $(seq 1 60); do
    import -window root -crop "$geometry" +repage "$shot"
    colours=$(convert "$shot" -format '%k' info:)
    [ "$colours" -gt 20 ] && break
    sleep 0.5
  done
  [ "$colours" -gt 20 ] || { echo "FAIL: the window shows $colours colours (blank page?)" >&2; cat "$TMP_LOG" >&2; exit 1; }
  kill "$pid" && wait "$pid" 2>/dev/null || true
  exit 0
fi

deb=${1:-$(ls -t build/package/brennavox_*.deb 2>/dev/null | head -1)}
[ -f "$deb" ] || { echo "FAIL: no package (run make package)" >&2; exit 1; }
tmp=$(mktemp -d /tmp/brennavox-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# What an ELF executable lacks of the distribution's hardening, one word a line (nothing when it has it
# all): a position-independent executable, full RELRO (read-only relocations, bound at start),
# the stack protector and fortified libc calls (their checked variants, __*_chk, are what it imports).
hardening_gaps() {
  # (Each output is read whole: grep -q ending a pipe early would fail it under pipefail.)
  local bin=$1 header segments dynamic symbols
  header=$(readelf -h "$bin") segments=$(readelf -lW "$bin") dynamic=$(readelf -dW "$bin")
  symbols=$(readelf --dyn-syms -W "$bin" | awk '$7 == "UND" {print $8}')
  grep -Eq 'Type:[[:space:]]+DYN' <<<"$header" || echo pie
  grep -q GNU_RELRO <<<"$segments" || echo relro
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || echo bindnow
  grep -q '^__stack_chk_fail' <<<"$symbols" || echo stack-protector
  awk '/^__[a-z0-9_]+_chk(@|$)/ && !/^__stack_chk_fail/ {found = 1} END {exit !found}' <<<"$symbols" || echo fortify
}

echo "package: $deb"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian reports errors"; }
cat "$tmp/lintian.log"
if grep -q 'hardening-' "$tmp/lintian.log"; then fail "lintian finds the binary unhardened"; fi

# The check sees what it looks for: a program built without any of it lacks all five.
cat >"$tmp/plain.c" <<'C'
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  char buffer[64];
  strcpy(buffer, argv[argc - 1]);
  printf("%s\n", buffer);
  return 0;
}
C
gcc -O2 -fno-stack-protector -U_FORTIFY_SOURCE -fno-pie -no-pie -Wl,-z,norelro -Wl,-z,lazy -o "$tmp/plain" "$tmp/plain.c"
gaps=$(hardening_gaps "$tmp/plain" | tr '\n' ' ')
[ "$gaps" = "pie relro bindnow stack-protector fortify " ] || fail "the hardening check misses gaps of a plain program: '$gaps'"

# Nothing of the developer tools, and exactly the files of the desktop application.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
if grep -Eq 'brennavox-(service|test)' <<<"$contents"; then fail "the package carries a developer tool"; fi
expected=(/usr/bin/brennavox /usr/share/applications/com.brennavox.app.desktop
  /usr/share/metainfo/com.brennavox.app.metainfo.xml /usr/share/doc/brennavox/copyright
  /usr/share/doc/brennavox/changelog.gz /usr/share/man/man1/brennavox.1.gz)
sizes=(16 22 24 32 48 64 128 256)
for s in "${sizes[@]}"; do expected+=("/usr/share/icons/hicolor/${s}x${s}/apps/com.brennavox.app.png"); done

# Every dependency the package declares is one this machine can satisfy.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "no Depends (shlibdeps did not run)"
IFS=',' read -ra groups <<<"$depends"
for group in "${groups[@]}"; do
  ok=0
  IFS='|' read -ra alternatives <<<"$group"
  for alt in "${alternatives[@]}"; do
    name=$(awk '{print $1}' <<<"$alt")
    op=$(sed -n 's/.*(\s*\([<>=]*\)\s*\([^)]*\)).*/\1/p' <<<"$alt")
    want=$(sed -n 's/.*(\s*\([<>=]*\)\s*\([^)]*\)).*/\2/p' <<<"$alt" | tr -d ' ')
    have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || continue
    [ -z "$have" ] && continue
    if [ -z "$op" ]; then ok=1; break; fi
    case "$op" in '>=') dop=ge ;; '<=') dop=le ;; '>>') dop=gt ;; '<<') dop=lt ;; '=') dop=eq ;; esac
    dpkg --compare-versions "$have" "$dop" "$want" && { ok=1; break; }
  done
  [ "$ok" = 1 ] || fail "dependency not satisfiable here: $group"
done

# Install into an empty root: dpkg's own database there, the machine's libraries for running.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# (dpkg warns that the empty root lacks the dependencies, which were checked above.)
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless -i "$deb" >"$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log" >&2; fail "dpkg -i"; }
installed=$(cd "$root" && find . -type f -not -path './var/*' | sed 's|^\.||' | sort)
diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$installed") || fail "installed files differ from the expected list"
for s in "${sizes[@]}"; do
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${s}x${s}/apps/com.brennavox.app.png")
  [ "$got" = "${s}x${s}" ] || fail "the ${s}x${s} icon is $got"
done
desktop-file-validate "$root/usr/share/applications/com.brennavox.app.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/com.brennavox.app.metainfo.xml" || fail "appstreamcli validate"
grep -q '^Exec=brennavox$' "$root/usr/share/applications/com.brennavox.app.desktop" || fail "Exec line"
grep -q '<launchable type="desktop-id">com.brennavox.app.desktop</launchable>' \
  "$root/usr/share/metainfo/com.brennavox.app.metainfo.xml" || fail "metainfo launchable"
missing=$(ldd "$root/usr/bin/brennavox" | grep 'not found' || true)
[ -z "$missing" ] || fail "unresolved libraries: $missing"
if readelf -d "$root/usr/bin/brennavox" | grep -Eq 'RPATH|RUNPATH'; then fail "the binary carries a library search path"; fi
gaps=$(hardening_gaps "$root/usr/bin/brennavox" | tr '\n' ' ')
[ -z "$gaps" ] || fail "the installed binary lacks hardening: $gaps"
echo "package: the binary is hardened (PIE, full RELRO, stack protector, fortified calls)"

# The installed binary under Xvfb, with a private home and session bus.
mkdir -p build/screenshots "$tmp/home" "$tmp/run" && chmod 700 "$tmp/run"
HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data XDG_CACHE_HOME=$tmp/home/cache XDG_CONFIG_HOME=$tmp/home/config \
  XDG_RUNTIME_DIR=$tmp/run TMP_LOG=$tmp/app.log BRENNAVOX_PACKAGE_INNER=1 \
  timeout 120 scripts/xvfb.sh -s "-screen 0 1600x1000x24" dbus-run-session -- \
  "$0" "$root/usr/bin/brennavox" "$PWD/build/screenshots/package-window.png" || fail "the installed binary"
echo "screenshot: build/screenshots/package-window.png"

# Removal leaves nothing of the package behind.
dpkg --root="$root" --force-not-root --force-script-chrootless --purge brennavox >/dev/null
left=$(cd "$root" && find . -not -path './var*' -not -path . -type f)
[ -z "$left" ] || fail "files left after removal: $left"
status=$(dpkg --root="$root" -s brennavox 2>&1 | grep '^Status:' || true)
[ -z "$status" ] || grep -q 'not-installed' <<<"$status" || fail "dpkg still lists the package: $status"
echo "package: installed, started and removed cleanly"
