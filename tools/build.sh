#!/usr/bin/env bash
# Configures and builds one build tree.
#   tools/build.sh [release|asan]   (default release)
# release: build/       Release, the tree the programs run from and CI tests
# asan:    build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-release}
case "$kind" in
  release) dir="$top/build"; flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan) dir="$top/build-asan"; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVREL_SANITIZE=ON -DVREL_BUILD_BENCH=OFF) ;;
  *) echo "usage: tools/build.sh [release|asan]" >&2; exit 2 ;;
esac
flags+=(-DVREL_SDL3_PREFIX="${VREL_SDL3_PREFIX:-/opt/vrel-deps/sdl3}")
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
jobs=${VREL_JOBS:-$(nproc)}
cmake --build "$dir" -j "$jobs"
