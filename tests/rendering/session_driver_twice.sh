#!/usr/bin/env bash
# The headless session driver on the synthetic game: two runs of 2,000 updates
# of a scripted race start print the same session object and frame counts.
set -euo pipefail
driver=$1
game=$2
work=$(mktemp -d "${VREL_TEST_ROOT:-/tmp}/session-driver.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '0 Play 1\n10 Up 1\n12 mouse_force_x -1.5\n40 Esc 1\n41 Esc 0\n300 Up 0\n' >"$work/run.input"
"$driver" "$game" 2000 "$work/run.input" >"$work/first.txt" 2>"$work/first.err"
"$driver" "$game" 2000 "$work/run.input" >"$work/second.txt" 2>/dev/null
cmp "$work/first.txt" "$work/second.txt"
# Headless: no audio device, so the offline mixer with its warning.
grep -q '^Warning: native audio device unavailable: .*; using the offline mixer (no audible output)\.$' "$work/first.err"
python3 - "$work/first.txt" <<'PY'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert len(lines) == 2, lines
session, counts = json.loads(lines[0]), json.loads(lines[1])
state = session["source_state"]
assert session["source_callback_frames"] == 2000 and state["completed_source_frames"] == 2000
assert state["last_source_frame_index"] == 1999
assert session["phase"] == "race" and state["phase"] == 4
assert session["audio_device_open"] is False and session["audio_device_error"]
assert session["source_compile_options"] == state["source_compile_profile"]
assert state["source_sky"]["prepared"] and state["source_sky"]["frame_eligible"]
assert counts["instance_count"] > 0 and counts["world_entities"] > 0 and counts["sky_valid"]
PY
# A missing game directory is an error with status 1.
if "$driver" "$work/none" 1 2>"$work/err.txt"; then exit 1; fi
grep -q '^vrel-session-driver: ' "$work/err.txt"
