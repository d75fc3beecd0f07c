#!/usr/bin/env bash
# The headless driver on the synthetic game: two runs of 2,000 updates from
# one scripted input print the same game object, which reached the race.
set -euo pipefail
driver=$1
game=$2
work=$(mktemp -d "${VREL_TEST_ROOT:-/tmp}/game-driver.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '0 Play 1\n10 Up 1\n12 mouse_force_x -1.5\n40 Esc 1\n41 Esc 0\n300 Up 0\n' >"$work/run.input"
"$driver" "$game" 2000 "$work/run.input" >"$work/first.json"
"$driver" "$game" 2000 "$work/run.input" >"$work/second.json"
cmp "$work/first.json" "$work/second.json"
grep -q '"phase":"race"' "$work/first.json"
python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$work/first.json"
# A missing game directory is an error with status 1.
if "$driver" "$work/none" 1 2>"$work/err.txt"; then exit 1; fi
grep -q '^vrel-game-driver: ' "$work/err.txt"
