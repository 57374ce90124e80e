#!/usr/bin/env bash
# The rendering plugins in the stand-in engine on a real Direct3D 11 device (./dev run starts an X server).
set -euo pipefail
cd "$(dirname "$0")/../build/windows/bin"
run() { ../wine-run "$@" | tr -d '\r'; }

echo "-- FrameTally: pipeline statistics and GPU time of frames that draw 1, 2, 3 ... triangles"
run ./frame_tally_demo.exe

echo "-- ShadeVeil: ambient occlusion from the bound depth buffer into the game's texture"
run ./shade_veil_demo.exe

echo "-- ZRelay: the bound depth buffer copied into the game's float texture by one render event"
run ./z_relay_demo.exe
