#!/usr/bin/env bash
# Renders the public pages' pictures (drawn as SVG in client/pages/pictures) into the compressed files the
# pages load from assets/. Run after changing a drawing and commit both; the build does not need it.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
src=client/pages/pictures
mkdir -p assets/images/home assets/images/download
for name in explorer_icon enjoyer_icon create_icon; do
  rsvg-convert "$src/$name.svg" -o "assets/images/home/$name.png"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rsvg-convert "$src/app.svg" -o "$tmp/app.png"
convert "$tmp/app.png" -quality 90 -define webp:alpha-quality=90 assets/images/download/app.webp
