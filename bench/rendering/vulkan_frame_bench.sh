#!/usr/bin/env bash
# The synthetic world inspection at 1280x720 on Vulkan (lavapipe) beside the
# same inspection on OpenGL (llvmpipe), one run after the other in one
# invocation: vsync off, no frame limit, 300 frames each. Prints each run's
# median interval between successive present returns (the report's
# "present_return_interval_ms") and the Vulkan / OpenGL ratio; the goal is
# Vulkan's original look within 2x of OpenGL's. Also the enhanced preset on
# Vulkan, and a start from an empty pipeline cache beside a start from the
# cache the previous run left (wall time to exit and the report's cache load).
#
#   bench/rendering/vulkan_frame_bench.sh BUILD_DIR
#
# Needs a display (the tests' tests/support/xvfb.sh, or xvfb-run -s "-screen 0 1280x720x24").
set -euo pipefail
build=${1:?usage: vulkan_frame_bench.sh BUILD_DIR}
program="$build/src/app/dorsac-kestavo"
[ -x "$program" ] || program="$build/dorsac-kestavo"
game="$build/synthetic-game/imported"
[ -d "$game" ] || { echo "no synthetic game at $game (build the synthetic-game target)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A private cache and configuration, so the runs neither read nor change the user's.
export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
frames=${VREL_BENCH_FRAMES:-300}
common=(--game-dir "$game" --inspect --world "kaynak_kap.rvrel::zovozevi.wmb" --width 1280 --height 720
        --vsync off --frame-limit 0 --frames "$frames")

# median NAME REPORT: the median of the named timing distribution, in milliseconds.
median() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
report = json.load(open(sys.argv[2]))
def find(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == sys.argv[1] and isinstance(value, dict) and "median_ms" in value:
                return value["median_ms"]
            found = find(value)
            if found is not None:
                return found
    return None
print(find(report))
EOF
}

field() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["vulkan"][sys.argv[2]])' "$2" "$1"
}

run() {
  local name=$1
  shift
  local start end
  start=$(date +%s.%N)
  "$program" "${common[@]}" "$@" --diagnostics-json "$work/$name.json" > "$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc > "$work/$name.seconds"
}

run opengl --renderer opengl
run vulkan-cold --renderer vulkan
run vulkan --renderer vulkan
run vulkan-enhanced --renderer vulkan --quality enhanced

gl=$(median present_return_interval_ms "$work/opengl.json")
vk=$(median present_return_interval_ms "$work/vulkan.json")
enhanced=$(median present_return_interval_ms "$work/vulkan-enhanced.json")
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf 'OpenGL original   present_return_interval_ms median %s\n' "$gl"
printf 'Vulkan original   present_return_interval_ms median %s\n' "$vk"
printf 'Vulkan enhanced   present_return_interval_ms median %s\n' "$enhanced"
ratio=$(python3 -c "print(f'{$vk / $gl:.3f}')")
enhanced_ratio=$(python3 -c "print(f'{$enhanced / $gl:.3f}')")
printf 'ratio Vulkan original / OpenGL original: %s (goal <= 2.0)\n' "$ratio"
printf 'ratio Vulkan enhanced / OpenGL original: %s\n' "$enhanced_ratio"
printf 'Vulkan cold cache start: %.2f s to exit, cache %s\n' "$(cat "$work/vulkan-cold.seconds")" \
  "$(field pipeline_cache_load_status "$work/vulkan-cold.json")"
printf 'Vulkan warm cache start: %.2f s to exit, cache %s (%s bytes)\n' "$(cat "$work/vulkan.seconds")" \
  "$(field pipeline_cache_load_status "$work/vulkan.json")" "$(field pipeline_cache_loaded_bytes "$work/vulkan.json")"
