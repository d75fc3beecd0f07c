#!/usr/bin/env bash
# Plays the game: installs what is missing, builds, writes the synthetic
# source game if it is not there yet and runs dorsac-kestavo on it. Every
# argument goes to dorsac-kestavo; a --game-dir among them plays that
# directory instead of the synthetic game.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "start.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the game needs a window" >&2
  exit 1
fi
"$top/tools/setup.sh"
"$top/tools/build.sh" release
game=()
own_game=0
for arg in "$@"; do
  [ "$arg" = --game-dir ] && own_game=1
done
if [ "$own_game" -eq 0 ]; then
  synthetic="$top/build/synthetic-game/imported"
  if [ ! -d "$synthetic" ]; then
    cmake --build "$top/build" --target synthetic-game
  fi
  game=(--game-dir "$synthetic")
fi
exec "$top/build/dorsac-kestavo" "${game[@]}" "$@"
