#!/bin/sh
# Runs one test in a private environment: its own HOME and XDG directories
# (removed afterwards), the dummy SDL audio driver unless the caller chose
# another, and no display unless --display names the private Xvfb's file.
#
#   test_env.sh [--display FILE] -- program [args...]
set -u
display_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display_file=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

root=$(mktemp -d "${TMPDIR:-/tmp}/vrel-test.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/config" "$root/data" "$root/state" "$root/cache" "$root/run"
chmod 700 "$root/run"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_STATE_HOME="$root/state" XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/run"
export SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
export VREL_TEST_ROOT="$root"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
unset WAYLAND_DISPLAY

listing=0
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && listing=1
done

# Listing the cases (at build time) needs no display.
if [ -n "$display_file" ] && [ "$listing" -eq 0 ]; then
  if [ ! -s "$display_file" ]; then
    echo "test_env: the private Xvfb is not running ($display_file is missing)" >&2
    exit 1
  fi
  DISPLAY=":$(cat "$display_file")"
  export DISPLAY
  # The GL and Vulkan drivers keep allocations past their unloading, which the
  # leak checker of the sanitizer build cannot tell from ours.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
else
  unset DISPLAY
fi

"$@"
exit $?
