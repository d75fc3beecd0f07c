#!/usr/bin/env bash
# tools/start.sh needs a window: without a display it says so in one line and
# exits 1 before installing or building anything.
set -euo pipefail
start=$1
status=0
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$start" --source-frames 64 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ]
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ]
[ "$err" = "start.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the game needs a window" ]
