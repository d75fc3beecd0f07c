#!/usr/bin/env bash
# Frame pacing of the enhanced passes on Vulkan beside OpenGL in one run: the
# synthetic game at 1280x720 for 300 frames with FXAA, SSAO, bloom, internal
# HDR and high supplemental shadows on each renderer, then on Vulkan with the
# quality options off so the chain's own cost shows. Prints the median of
# each run's "present_return_interval_ms" and the Vulkan/OpenGL ratio.
#   vulkan_quality_frames.sh PROGRAM GAME_DIR [FRAMES]
# Needs a display (DISPLAY) with Vulkan and OpenGL, as the test suite's Xvfb.
set -euo pipefail
program=$1 game=$2 frames=${3:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "0 Play 1" > "$work/play.input"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

quality=(--post-aa fxaa --ssao on --bloom on --internal-hdr on --shadows high --source-stq 0)
plain=(--post-aa off --ssao off --bloom off --internal-hdr off --shadows off --exposure-ev 0 --source-stq 0)

median() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["timings"]["present_return_interval_ms"]["median_ms"])' "$1"
}

run() {
  local name=$1
  shift
  "$program" --game-dir "$game" --input-script "$work/play.input" --width 1280 --height 720 \
    --frames "$frames" --frame-limit 0 --vsync off --diagnostics-json "$work/$name.json" "$@" >/dev/null 2>"$work/$name.err" ||
    { cat "$work/$name.err" >&2; exit 1; }
  median "$work/$name.json"
}

vulkan=$(run vulkan --renderer vulkan "${quality[@]}")
opengl=$(run opengl --renderer opengl "${quality[@]}")
vulkan_plain=$(run vulkan-plain --renderer vulkan "${plain[@]}")
ratio=$(python3 -c "print(f'{$vulkan / $opengl:.3f}')")
echo "frames: $frames at 1280x720"
echo "vulkan quality median present_return_interval_ms: $vulkan"
echo "opengl quality median present_return_interval_ms: $opengl"
echo "vulkan quality off median present_return_interval_ms: $vulkan_plain"
echo "vulkan/opengl ratio with the same options: $ratio (goal: at most 2)"
