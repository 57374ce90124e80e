#!/usr/bin/env bash
# The texture codec as a command (astccodec runs ASTCCodec from astcenc-sse2-dll): compress a sample
# picture to ASTC, decode it again, then a test run with its full reports.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
codec="$root/build/linux/texture_codec/astccodec"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$root/texture_codec/samples/make_sample_image.py" sample.png

echo "-- compress sample.png (256x256 RGBA, $(stat -c %s sample.png) bytes) into 6x6 blocks"
"$codec" -cl sample.png sample.astc 6x6 -medium -silent
echo "   sample.astc: $(stat -c %s sample.astc) bytes (16-byte header, 43x43 blocks of 16 bytes)"

echo "-- decompress sample.astc"
"$codec" -dl sample.astc decoded.png -silent
echo "   decoded.png: $(stat -c %s decoded.png) bytes"

echo "-- test: compress and decompress in one run, with settings, source, error metrics and timing"
"$codec" -tl sample.png roundtrip.png 6x6 -medium
