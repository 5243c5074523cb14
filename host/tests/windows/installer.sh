#!/usr/bin/env bash
# The installer: its content listed with 7z, then a silent per-user install and uninstall under wine
# (a prefix of its own): the files, the Start menu entry, the entry among installed programs, and
# what the uninstaller leaves.
set -uo pipefail
setup=$1
build_dir=$(cd "$2" && pwd)
wine_run="$(cd "$(dirname "$0")/../../cmake" && pwd)/wine-run.sh"
fail() { echo "FAIL: $*"; exit 1; }

listing=$(7z l "$setup") || fail "7z cannot read $setup"
for name in brennavox.exe WebView2Loader.dll uninstall.exe; do
  grep -qE " ${name//./\\.}\$" <<<"$listing" || fail "the installer holds no $name"
  echo "contains: $name"
done

export WINEPREFIX=$build_dir/wine-prefix-installer
rm -rf "$WINEPREFIX"
"$wine_run" "$setup" /S || fail "silent install failed"
programs=$("$wine_run" cmd /c echo %LOCALAPPDATA% | tr -d '\r')\\Programs\\Brennavox
dir=$("$wine_run" winepath -u "$programs" | tr -d '\r')
for name in brennavox.exe WebView2Loader.dll uninstall.exe; do
  [ -f "$dir/$name" ] || fail "not installed: $name (in $dir)"
done
echo "installed in: $programs"
start_menu=$("$wine_run" winepath -u "$("$wine_run" cmd /c echo %APPDATA% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs" | tr -d '\r')
[ -f "$start_menu/Brennavox.lnk" ] || fail "no Start menu entry in $start_menu"
echo "start menu: Brennavox.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.brennavox.app'
entry=$("$wine_run" reg query "$key" | tr -d '\r')
for value in "DisplayName.*Brennavox" "DisplayVersion.*0\.1\.0" "UninstallString.*uninstall\.exe"; do
  grep -qE "$value" <<<"$entry" || fail "installed programs entry lacks $value"
done
echo "installed programs: DisplayName Brennavox, DisplayVersion 0.1.0, UninstallString"

# In place (_?=), so that the uninstaller does not hand over to a copy of itself and return at once.
"$wine_run" "$dir/uninstall.exe" /S "_?=$programs" || fail "silent uninstall failed"
[ ! -e "$dir/brennavox.exe" ] && [ ! -e "$dir/WebView2Loader.dll" ] || fail "files left after uninstall"
[ ! -e "$start_menu/Brennavox.lnk" ] || fail "Start menu entry left after uninstall"
if "$wine_run" reg query "$key" >/dev/null 2>&1; then fail "installed programs entry left after uninstall"; fi
echo "uninstalled: files, Start menu entry and installed programs entry removed"
wineserver -k 2>/dev/null
echo "installer: ok"
