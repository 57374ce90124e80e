#!/usr/bin/env bash
# Runs the Windows tests (ctest --preset windows, then any further ctest arguments) under a virtual X server,
# which Direct3D 11 needs, and ends this build tree's Wine session while that server still runs.
#   tools/wine/windows-ctest.sh [ctest arguments]
set -uo pipefail
cd "$(dirname "$0")/../.."
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
  'ctest --preset windows "$@"; rc=$?; tools/wine/stop-server.sh "$PWD/build/windows/wine-prefix"; exit $rc' _ "$@"
