#!/usr/bin/env bash
# An installed tree one shader module short: a copy of the program in bin/
# beside share/dorsac-kestavo/shaders/vulkan without raster.frag.spv. The
# enhanced preset ends with the module's path, not with an OpenGL fallback.
#   vulkan_missing_module.sh PROGRAM BUILD_SHADER_DIR
set -euo pipefail
program=$1 modules=$2
root="$VREL_TEST_ROOT/installed"
mkdir -p "$root/bin" "$root/share/dorsac-kestavo/shaders/vulkan"
cp "$program" "$root/bin/dorsac-kestavo"
for name in raster.vert compose.frag rt.comp temporal.comp fullscreen.vert; do
  cp "$modules/$name.spv" "$root/share/dorsac-kestavo/shaders/vulkan/"
done
status=0
err=$("$root/bin/dorsac-kestavo" --quality enhanced --inspect --frames 1 2>&1 >/dev/null) || status=$?
expected="Cannot load Vulkan shader $root/bin/../share/dorsac-kestavo/shaders/vulkan/raster.frag.spv"
[ "$status" -eq 1 ] || { echo "exit status $status: $err" >&2; exit 1; }
grep -qF -- "$expected" <<<"$err" || { echo "no '$expected' in: $err" >&2; exit 1; }
if grep -q "using OpenGL" <<<"$err"; then echo "fell back to OpenGL: $err" >&2; exit 1; fi
echo "missing module refused"
