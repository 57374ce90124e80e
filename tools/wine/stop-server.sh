#!/usr/bin/env bash
# Ends the Wine server of one prefix and every Windows process of it, and returns once they have all gone.
#   tools/wine/stop-server.sh <prefix>
set -uo pipefail
export WINEPREFIX="$1"
[ -d "$WINEPREFIX" ] || exit 0
# -k returns once the server has let go of its lock; -w then waits for the server process itself.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
exit 0
