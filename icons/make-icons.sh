#!/usr/bin/env bash
# Draws the application icon (a padlock over a mountain lake) with ImageMagick and writes
# every size the program and its packages use. Run from anywhere; the results are committed.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1024 px master: a rounded tile with a dusk-blue sky, a dark lake with light ripples and
# a white padlock standing in the middle.
convert -size 1024x1024 xc:none \
  \( -size 1024x1024 gradient:'#2f6fb3'-'#163a66' \) -compose over -composite \
  "$work/sky.png"
convert -size 1024x1024 xc:black -fill white -draw "roundrectangle 32,32 991,991 190,190" \
  "$work/mask.png"
# The shackle: a thick rounded arch, cut out of a solid shape so the sky shows through.
convert -size 1024x1024 xc:none -fill white -draw "roundrectangle 320,180 704,640 192,192" \
  \( -size 1024x1024 xc:none -fill white -draw "roundrectangle 386,246 638,640 126,126" \) \
  -compose DstOut -composite "$work/shackle.png"
convert "$work/sky.png" \
  -fill '#3b7cc0' -draw "polygon 32,700 260,430 420,560 600,360 820,600 991,480 991,720 32,720" \
  -fill '#0e2c4f' -draw "rectangle 32,700 991,991" \
  -stroke '#7fb7e6' -strokewidth 18 -fill none \
  -draw "path 'M 150,790 Q 250,765 350,790 T 550,790'" \
  -draw "path 'M 480,870 Q 580,845 680,870 T 880,870'" \
  -draw "path 'M 220,940 Q 300,920 380,940'" \
  -stroke none \
  "$work/shackle.png" -compose over -composite \
  -stroke none -fill white -draw "roundrectangle 290,440 734,800 60,60" \
  -fill '#163a66' -draw "circle 512,580 512,628" -draw "polygon 490,600 534,600 552,720 472,720" \
  "$work/art.png"
convert "$work/art.png" "$work/mask.png" -alpha off -compose copy_opacity -composite \
  "$work/master.png"

convert "$work/master.png" -filter Lanczos -resize 32x32 -strip PNG32:32x32.png
convert "$work/master.png" -filter Lanczos -resize 128x128 -strip PNG32:128x128.png
convert "$work/master.png" -filter Lanczos -resize 256x256 -strip PNG32:128x128@2x.png
# The remaining sizes of the desktop's icon theme (the package installs every one).
for size in 16 24 48 64 512; do
  convert "$work/master.png" -filter Lanczos -resize ${size}x${size} -strip PNG32:${size}x${size}.png
done
convert "$work/master.png" -filter Lanczos -define icon:auto-resize=256,128,64,48,32,16 icon.ico
for size in 16 32 64 128 256 512 1024; do
  convert "$work/master.png" -filter Lanczos -resize ${size}x${size} -strip PNG32:"$work/icns-$size.png"
done
# icon.icns: the "icns" header, then one PNG per size under its type code.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
types = [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256),
         ("ic09", 512), ("ic10", 1024)]
body = b""
for code, size in types:
    data = open(f"{work}/icns-{size}.png", "rb").read()
    body += code.encode() + struct.pack(">I", 8 + len(data)) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
PY
