#!/usr/bin/env bash
# Compiles the six Vulkan shader modules as the build does, validates each for
# Vulkan 1.3 and checks the block layouts the C++ side writes against the
# shaders' own reflection.
#   shader_modules_test.sh GLSLC SPIRV_VAL GLSLANG_VALIDATOR SHADER_DIR
set -euo pipefail
glslc=$1 spirv_val=$2 glslang=$3 dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# compose.frag includes the OpenGL renderer's post library.
library="$dir/../../opengl/quality"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

for module in raster.vert raster.frag compose.frag rt.comp temporal.comp fullscreen.vert; do
  "$glslc" --target-env=vulkan1.3 -I "$library" "$dir/$module" -o "$work/$module.spv" || { fail "$module does not compile"; continue; }
  "$spirv_val" --target-env vulkan1.3 "$work/$module.spv" || fail "$module is not valid SPIR-V for Vulkan 1.3"
done

reflect() { "$glslang" -V --target-env vulkan1.3 -I"$library" -q "$dir/$1" -o "$work/reflect.spv"; }
raster=$( { reflect raster.vert; reflect raster.frag; } )

# Block sizes and bindings of the raster interface, and the offsets that the
# globals, material and push blocks share with their C++ packing.
expected=(
  "RasterPush: offset -1, type ffffffff, size 128"
  "Globals: offset -1, type ffffffff, size 288, index [0-9]*, binding 1,"
  "Material: offset -1, type ffffffff, size 320, index [0-9]*, binding 10,"
  "ShadowCascades: offset -1, type ffffffff, size 368, index [0-9]*, binding 13,"
  "VrelSourceLighting: offset -1, type ffffffff, size 1152, index [0-9]*, binding 15,"
  "Globals.cameraPosition: offset 64,"
  "Globals.sunDirection: offset 80,"
  "Globals.cameraAxis: offset 192,"
  "Globals.sourceView: offset 208,"
  "Material.skills: offset 80,"
  "Material.textureTransform: offset 176,"
  "Material.bumpMatrix: offset 240,"
  "Material.textureFactor: offset 256,"
  "Material.modern: offset 288,"
  "Material.drawIdentifier: offset 312,"
  "RasterPush.tint: offset 64,"
  "RasterPush.textureRect: offset 80,"
  "RasterPush.passIndex: offset 96,"
  "RasterPush.overlayMode: offset 100,"
  "RasterPush.cascade: offset 108,"
  "RasterPush.passScale: offset 112,"
  "RasterPush.alphaReference: offset 124,"
)
for line in "${expected[@]}"; do
  grep -q -- "^$line" <<<"$raster" || fail "raster modules lack '$line'"
done

# The composition module serves the quality passes too: samplers 0 and 2 to
# 7, uniform blocks 1, 11 and 14 only.
compose=$(reflect compose.frag)
grep -q "^Globals: offset -1, type ffffffff, size 288, index [0-9]*, binding 1," <<<"$compose" ||
  fail "compose.frag reads no 288-byte globals at binding 1"
grep -q "^Globals.bloom: offset 160," <<<"$compose" || fail "compose.frag reads the bloom row elsewhere"
grep -q "^Globals.bloomGlow: offset 176," <<<"$compose" || fail "compose.frag reads the glow elsewhere"
grep -q "^Quality: offset -1, type ffffffff, size 48, index [0-9]*, binding 11," <<<"$compose" ||
  fail "compose.frag reads no 48-byte quality record at binding 11"
grep -q "^Camera: offset -1, type ffffffff, size 128, index [0-9]*, binding 14," <<<"$compose" ||
  fail "compose.frag reads no 128-byte camera record at binding 14"
while read -r binding; do
  case $binding in
    -1|0|1|2|3|4|5|6|7|11|14) ;;
    *) fail "compose.frag uses binding $binding" ;;
  esac
done < <(grep -o "binding -\?[0-9]*" <<<"$compose" | awk '{print $2}')

[ $status -eq 0 ] && echo "six modules compiled, valid, and their interface matches"
exit $status
