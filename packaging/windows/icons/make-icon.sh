#!/usr/bin/env bash
# Draws the product icon (the receiver page's favicon: four level bars on a dark rounded square)
# at the sizes Windows picks from, into zuzi.ico beside this script, and the setup's welcome and
# finish picture (164x314) into wizard.bmp. Both are committed, so a release needs no ImageMagick;
# run this again only to change the drawing.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 256; do
  s=$(( size / 16 ))  # the drawing is on a 16-unit grid, as the favicon
  w=$(( size >= 32 ? 2 * s : 2 ))
  bars=""
  for bar in "3 11 5" "6 13 3" "9 10 6" "12 12 4"; do
    set -- $bar
    bars+=" roundrectangle $(( $1 * s - w / 2 )),$(( $3 * s - w / 2 )) $(( $1 * s + w / 2 - 1 )),$(( $2 * s + w / 2 - 1 )) $(( w / 2 )),$(( w / 2 ))"
  done
  convert -size "${size}x${size}" xc:none \
    -fill '#15181d' -draw "roundrectangle 0,0 $(( size - 1 )),$(( size - 1 )) $(( 3 * s )),$(( 3 * s ))" \
    -fill '#4fd1a5' -draw "$bars" \
    -define png:exclude-chunks=date,time +set date:create +set date:modify "PNG32:$tmp/$size.png"
done
convert "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/256.png zuzi.ico
# The picture: the icon on the icon's own dark ground, a third of the way down.
convert -size 164x314 xc:'#15181d' \( "$tmp"/256.png -resize 96x96 \) -geometry +34+70 -composite \
  -alpha off -type TrueColor "BMP3:wizard.bmp"
