#!/bin/sh
# Installs the build tree into a private prefix and checks the six modules.
#   installed_shaders.sh CMAKE BUILD_DIR SPIRV_VAL
set -eu
cmake=$1 build=$2 spirv_val=$3
prefix="$VREL_TEST_ROOT/prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
dir="$prefix/share/dorsac-kestavo/shaders/vulkan"
count=0
for name in raster.vert raster.frag compose.frag rt.comp temporal.comp fullscreen.vert; do
  [ -f "$dir/$name.spv" ] || { echo "missing $dir/$name.spv" >&2; exit 1; }
  "$spirv_val" --target-env vulkan1.3 "$dir/$name.spv"
  count=$((count + 1))
done
[ "$(ls "$dir" | wc -l)" -eq 6 ] || { echo "unexpected files in $dir" >&2; ls "$dir" >&2; exit 1; }
echo "six modules installed and valid"
