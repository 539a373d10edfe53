#!/usr/bin/env bash
# Makes the theme icons resources/icons/ambrel-SIZE.png from resources/icon.ico (needs ImageMagick).
# Sizes that the .ico holds are taken as they are; the others are scaled down from its largest
# picture. resources/icons/ambrel.svg is drawn by hand to match.
set -euo pipefail
cd "$(dirname "$0")/.."
ico=resources/icon.ico
largest=$(identify -format '%p %w\n' "$ico" | sort -k2,2n | tail -n1 | cut -d' ' -f1)
for size in 16 22 24 32 48 64 128 256; do
  frame=$(identify -format '%p %w\n' "$ico" | awk -v size="$size" '$2 == size { print $1; exit }')
  resize=()
  if [ -z "$frame" ]; then
    frame=$largest
    resize=(-filter Lanczos -resize "${size}x${size}")
  fi
  convert "$ico[$frame]" "${resize[@]}" -depth 8 -strip -define png:exclude-chunks=date,time \
    "PNG32:resources/icons/ambrel-$size.png"
done
