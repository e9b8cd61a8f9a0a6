#!/usr/bin/env bash
# Regenerates every raster image from the vector mark art/logo.svg:
#   src/logo.png                      the sign-in page's logo, 100x100
#   host/icons/32x32.png, 128x128.png, 128x128@2x.png (256x256), icon.icns
# All PNGs are 8-bit RGBA on a transparent background with an sRGB chunk and no time stamps, so a
# run on unchanged art gives byte-identical files.
# Needs: rsvg-convert (librsvg2-bin), convert (imagemagick), png2icns (icnsutils), python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source_svg="$root/art/logo.svg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in rsvg-convert convert png2icns python3; do
  command -v "$tool" >/dev/null || { echo "make-artwork: $tool is missing" >&2; exit 1; }
done

# ImageMagick 6 drops a rendering intent when writing PNG, so the sRGB chunk (perceptual intent)
# is put right after the header by hand.
add_srgb_chunk() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
data = open(path, 'rb').read()
signature, header_end = data[:8], 8 + 8 + 13 + 4
assert signature == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR', 'not a PNG'
payload = b'sRGB' + bytes([0])
chunk = struct.pack('>I', 1) + payload + struct.pack('>I', zlib.crc32(payload))
open(path, 'wb').write(data[:header_end] + chunk + data[header_end:])
PY
}

# render SIZE OUTPUT: the mark at SIZE x SIZE pixels.
render() {
  local size="$1" output="$2"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$source_svg" -o "$work/raw.png"
  # -strip leaves only image data: no time stamps, text or background chunks.
  convert "$work/raw.png" -strip -define png:bit-depth=8 -define png:color-type=6 "PNG32:$output"
  add_srgb_chunk "$output"
}

render 100 "$root/src/logo.png"
render 32 "$root/host/icons/32x32.png"
render 128 "$root/host/icons/128x128.png"
render 256 "$root/host/icons/128x128@2x.png"

for size in 16 32 48 128 256 512; do
  render "$size" "$work/icon_$size.png"
done
png2icns "$root/host/icons/icon.icns" "$work"/icon_{16,32,48,128,256,512}.png >/dev/null

echo "make-artwork: wrote src/logo.png and host/icons/{32x32.png,128x128.png,128x128@2x.png,icon.icns}"
