#!/usr/bin/env bash
# Reads the resources of a cross-built brennavox.exe back (icoutils, binutils): the icon group 32512
# with its sizes, the version strings, the manifest (Common Controls 6.0, per-monitor DPI) and the GUI
# subsystem. Prints what it checks; exits 1 on the first miss.
set -euo pipefail
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

listing=$(wrestool -l "$exe")
grep -q -- '--type=14 --name=32512 ' <<<"$listing" || fail "no icon group 32512"
# The group comes out as an .ico file, whose images icotool lists.
wrestool -x -t14 -n32512 "$exe" > "$work/app.ico"
sizes=$(icotool -l "$work/app.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
echo "icon sizes: $sizes"
for size in 16 32 48 256; do
  [[ " $sizes " == *" $size "* ]] || fail "icon group has no ${size}px image"
done

wrestool -x --raw --type=16 "$exe" > "$work/version.bin"
strings -el "$work/version.bin" > "$work/version.txt"
for pair in "CompanyName brennavox" "FileDescription Brennavox" "ProductName Brennavox" "FileVersion 0.1.0" \
            "ProductVersion 0.1.0"; do
  key=${pair%% *} value=${pair#* }
  grep -A1 -x "$key" "$work/version.txt" | tail -1 | grep -qx "$value" || fail "version string $key is not $value"
  echo "version: $key = $value"
done
# The fixed part: file version 0.1.0.0 (major.minor, build.revision as 32-bit words after the signature).
python3 - "$work/version.bin" <<'PY' || fail "file version is not 0.1.0.0"
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
ms, ls = struct.unpack_from("<II", data, at + 8)
version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
print("file version: %d.%d.%d.%d" % version)
sys.exit(0 if version == (0, 1, 0, 0) else 1)
PY

wrestool -x --raw --type=24 --name=1 "$exe" > "$work/manifest.xml"
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest.xml" || fail "manifest lacks Common Controls 6.0"
grep -q '>PerMonitorV2<' "$work/manifest.xml" || fail "manifest lacks per-monitor DPI awareness"
echo "manifest: Common Controls 6.0, PerMonitorV2"

headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a GUI subsystem executable"
echo "subsystem: Windows GUI"
echo "resources: ok"
