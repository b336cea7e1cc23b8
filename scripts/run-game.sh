#!/usr/bin/env bash
# Sets everything up and plays the example game in data/: a 1024x768 window
# where there is a display, a few seconds headless where there is none.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" -DTAVO_TESTS=OFF -DTAVO_BENCH=OFF
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$here/build/tavo" "$@" "$here/data"
fi
echo "no display: running the example game headless for 300 frames (about 5 seconds)"
exec "$here/build/tavo" --headless --frames 300 "$@" "$here/data"
