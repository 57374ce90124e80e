#!/usr/bin/env bash
# kelm.exe under Wine with the stand-in engine: the launcher log, a forwarded deep link, the reworked engine line.
set -euo pipefail
cd "$(dirname "$0")/../build/windows/bin"
../wine-run ./launcher_demo.exe | tr -d '\r'
