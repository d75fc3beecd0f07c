#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   tools/test.sh            Release build in build/
#   tools/test.sh asan       the same under AddressSanitizer + UBSan in build-asan/
# Extra ctest arguments may follow, e.g. tools/test.sh release -R assets
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-release}
[ $# -gt 0 ] && shift
"$top/tools/setup.sh"
"$top/tools/build.sh" "$kind"
case "$kind" in
  release) dir="$top/build" ;;
  asan) dir="$top/build-asan" ;;
esac
jobs=${VREL_JOBS:-$(nproc)}
cd "$dir"
ctest --output-on-failure -j "$jobs" -LE long "$@"
